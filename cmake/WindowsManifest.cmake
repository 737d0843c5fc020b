# The application manifest of every Windows program of the build (cmake/windows/NativeAPI.manifest):
# it says the program is made for Windows 10 and later. Windows answers version questions
# truthfully only to such a program: to any other, VerifyVersionInfoW and GetVersionExW say
# Windows 8 (6.2.9200), and the radio control's check for build 15063 or later fails on every
# PC. The manifest is resource 1 of type 24 (RT_MANIFEST), compiled by MinGW-w64's windres.
#
# Nothing to add per program: at the end of the configuration every executable target of the
# project (the demo, every test program, programs added later) links the resource, but for a
# program with a manifest of its own (the target property NATIVEAPI_OWN_MANIFEST set true: a
# program has one manifest, resource 1, which must then say all this itself). It is
# compiled once, in a target of its own, so that the programs' compile options never reach
# windres. A DLL's manifest does not count: the host program's own must say so (README).
if(NOT WIN32)
  return()
endif()
enable_language(RC)
set(NATIVEAPI_MANIFEST_RC ${PROJECT_BINARY_DIR}/NativeAPI.manifest.rc)
file(CONFIGURE OUTPUT ${NATIVEAPI_MANIFEST_RC}
     CONTENT "1 24 \"${CMAKE_CURRENT_LIST_DIR}/windows/NativeAPI.manifest\"\n")
add_library(nativeapi_manifest OBJECT ${NATIVEAPI_MANIFEST_RC})
set_property(SOURCE ${NATIVEAPI_MANIFEST_RC} APPEND PROPERTY OBJECT_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/windows/NativeAPI.manifest)

function(nativeapi_manifest_programs directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(own ${target} NATIVEAPI_OWN_MANIFEST)
    if(type STREQUAL "EXECUTABLE" AND NOT own)
      target_link_libraries(${target} PRIVATE nativeapi_manifest)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    nativeapi_manifest_programs(${subdirectory})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR}
               CALL nativeapi_manifest_programs ${PROJECT_SOURCE_DIR})
