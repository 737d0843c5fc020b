# What `cmake --install <build> [--prefix DIR]` puts where (GNUInstallDirs):
#   bin/        Linux: nativeapi_demo
#               Windows: NativeAPI.dll, the product (the real platform, system DLLs only):
#               the DLL to ship
#   sim/bin/    Windows: the simulated flavour, to develop and test a host with:
#               NativeAPI.dll, NativeSim.dll and nativeapi_demo.exe
#   lib/        Linux: libNativeAPI.so and libNativeSim.so with SONAME and version;
#               Windows: the import libraries libNativeAPI.dll.a (good for either flavour:
#               both are NativeAPI.dll with the same 46 exports), libNativeSim.dll.a
#   lib/cmake/NativeAPI/  the CMake package: find_package(NativeAPI) gives NativeAPI::NativeAPI
#               (the C interface) and NativeAPI::Sim (the simulator's control API)
#   lib/pkgconfig/        nativeapi.pc, nativesim.pc
#   include/NativeAPI.h, include/NativeSim/{sim,plat}/  the control API headers and the seam
#               headers they include
#   share/doc/NativeAPI/  README.md and docs/
include(CMakePackageConfigHelpers)

set(NATIVEAPI_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/NativeAPI)
set(NATIVESIM_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/NativeSim)

# On Windows the two flavours are both NativeAPI.dll: the simulated one (which the CMake
# package's NativeAPI::NativeAPI and NativeAPI::Sim name) goes to sim/bin/ with NativeSim.dll,
# the product to bin/.
if(WIN32)
  set(NATIVEAPI_INSTALL_SIM_BINDIR sim/${CMAKE_INSTALL_BINDIR})
  install(FILES $<TARGET_FILE:NativeAPIProduct> DESTINATION ${CMAKE_INSTALL_BINDIR})
else()
  set(NATIVEAPI_INSTALL_SIM_BINDIR ${CMAKE_INSTALL_BINDIR})
endif()

set_target_properties(NativeSim PROPERTIES EXPORT_NAME Sim)
install(TARGETS NativeAPI NativeSim EXPORT NativeAPITargets
  RUNTIME DESTINATION ${NATIVEAPI_INSTALL_SIM_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/NativeAPI.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The control API headers, and every seam header they reach through their includes.
file(GLOB NATIVESIM_PUBLIC_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/sim/include/sim/*.h)
set(NATIVESIM_SEAM_HEADERS "")
set(pending ${NATIVESIM_PUBLIC_HEADERS})
while(pending)
  list(POP_FRONT pending header)
  file(STRINGS ${header} includes REGEX "^#include \"plat/[A-Za-z0-9_]+\\.h\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"plat/([A-Za-z0-9_]+\\.h)\".*" "\\1" name "${line}")
    set(seam ${PROJECT_SOURCE_DIR}/platform/seam/plat/${name})
    if(NOT seam IN_LIST NATIVESIM_SEAM_HEADERS)
      list(APPEND NATIVESIM_SEAM_HEADERS ${seam})
      list(APPEND pending ${seam})
    endif()
  endforeach()
endwhile()
install(FILES ${NATIVESIM_PUBLIC_HEADERS} DESTINATION ${NATIVESIM_INSTALL_INCLUDEDIR}/sim)
install(FILES ${NATIVESIM_SEAM_HEADERS} DESTINATION ${NATIVESIM_INSTALL_INCLUDEDIR}/plat)

install(TARGETS nativeapi_demo RUNTIME DESTINATION ${NATIVEAPI_INSTALL_SIM_BINDIR})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# The CMake package.
install(EXPORT NativeAPITargets NAMESPACE NativeAPI:: DESTINATION ${NATIVEAPI_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/NativeAPIConfig.cmake.in
  ${PROJECT_BINARY_DIR}/NativeAPIConfig.cmake
  INSTALL_DESTINATION ${NATIVEAPI_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/NativeAPIConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/NativeAPIConfig.cmake
              ${PROJECT_BINARY_DIR}/NativeAPIConfigVersion.cmake
        DESTINATION ${NATIVEAPI_INSTALL_CMAKEDIR})

# pkg-config files, relative to their own place so that the tree can be installed anywhere.
file(RELATIVE_PATH NATIVEAPI_PC_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
set(NATIVEAPI_PC_PREFIX "\${pcfiledir}/${NATIVEAPI_PC_PREFIX}")
if(WIN32)
  set(NATIVESIM_PC_PRIVATE "")
else()
  set(NATIVESIM_PC_PRIVATE "-pthread")
endif()
foreach(pc nativeapi nativesim)
  configure_file(cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
