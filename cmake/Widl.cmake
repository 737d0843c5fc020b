# The Windows Runtime ABI headers of the Windows build: Wine's widl (Debian's wine64-tools)
# compiles our IDL (platform/windows/idl) and Wine's own Windows.Foundation IDL (libwine-dev)
# into C/C++ headers in ${PROJECT_BINARY_DIR}/idl. MinGW-w64's own windows.foundation.h does not
# compile as C++ and it has no headers for the other namespaces, so that directory leads the
# include path of whatever links nativeapi_winrt_headers. The system's base headers that those
# headers include (inspectable.h, asyncinfo.h, eventtoken.h, windowscontracts.h, roapi.h) stay
# MinGW-w64's.
#
#   nativeapi_winrt_headers   INTERFACE target: the include directory, and the generated
#                             headers built before anything that links it is compiled

find_program(NATIVEAPI_WIDL widl PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(NATIVEAPI_WIDL widl)
if(NOT NATIVEAPI_WIDL)
  message(FATAL_ERROR "no widl (Debian: wine64-tools, /usr/lib/wine/widl; scripts/setup-debian.sh --windows)")
endif()
find_path(NATIVEAPI_WINE_IDL_DIR windows.foundation.idl
          PATHS /usr/include/wine/wine/windows NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT NATIVEAPI_WINE_IDL_DIR)
  message(FATAL_ERROR "no Wine IDL with windows.foundation.idl (Debian: libwine-dev; scripts/setup-debian.sh --windows)")
endif()

set(NATIVEAPI_IDL_DIR ${PROJECT_SOURCE_DIR}/platform/windows/idl)
set(NATIVEAPI_IDL_OUTPUT_DIR ${PROJECT_BINARY_DIR}/idl)

# The IDL files `idl` imports, directly or not, as full paths into `out`. An import is looked up
# as widl looks it up: beside the importing file first, then our directory, then Wine's.
function(_nativeapi_idl_imports idl out)
  set(seen ${${out}})
  file(STRINGS ${idl} lines REGEX "^[ \t]*import[ \t]+\"[^\"]+\"")
  get_filename_component(dir ${idl} DIRECTORY)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*import[ \t]+\"([^\"]+)\".*" "\\1" name "${line}")
    set(path "")
    foreach(candidate ${dir}/${name} ${NATIVEAPI_IDL_DIR}/${name} ${NATIVEAPI_WINE_IDL_DIR}/${name})
      if(EXISTS ${candidate})
        set(path ${candidate})
        break()
      endif()
    endforeach()
    if(path AND NOT path IN_LIST seen)
      list(APPEND seen ${path})
      _nativeapi_idl_imports(${path} seen)
    endif()
  endforeach()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Generates <name>.h in ${NATIVEAPI_IDL_OUTPUT_DIR} from each IDL file given, and appends the
# headers' paths to the list `headers_var`.
function(nativeapi_widl headers_var)
  set(headers ${${headers_var}})
  foreach(idl IN LISTS ARGN)
    get_filename_component(name ${idl} NAME_WLE)
    set(header ${NATIVEAPI_IDL_OUTPUT_DIR}/${name}.h)
    set(imports "")
    _nativeapi_idl_imports(${idl} imports)
    add_custom_command(
      OUTPUT ${header}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${NATIVEAPI_IDL_OUTPUT_DIR}
      COMMAND ${NATIVEAPI_WIDL} --winrt --nostdinc -I${NATIVEAPI_IDL_DIR} -I${NATIVEAPI_WINE_IDL_DIR}
              -h -o ${header} ${idl}
      DEPENDS ${idl} ${imports}
      COMMENT "widl ${name}.idl"
      VERBATIM)
    list(APPEND headers ${header})
  endforeach()
  set(${headers_var} ${headers} PARENT_SCOPE)
endfunction()

set(NATIVEAPI_WINRT_HEADERS "")
# Wine's Windows.Foundation, which ours imports (and never restates).
nativeapi_widl(NATIVEAPI_WINRT_HEADERS
  ${NATIVEAPI_WINE_IDL_DIR}/windows.foundation.collections.idl
  ${NATIVEAPI_WINE_IDL_DIR}/windows.foundation.idl)
file(GLOB NATIVEAPI_IDL_FILES CONFIGURE_DEPENDS ${NATIVEAPI_IDL_DIR}/*.idl)
nativeapi_widl(NATIVEAPI_WINRT_HEADERS ${NATIVEAPI_IDL_FILES})

add_custom_target(nativeapi_winrt_headers_generated DEPENDS ${NATIVEAPI_WINRT_HEADERS})
add_library(nativeapi_winrt_headers INTERFACE)
target_include_directories(nativeapi_winrt_headers BEFORE INTERFACE ${NATIVEAPI_IDL_OUTPUT_DIR})
# An interface library's dependencies are followed by whatever links it.
add_dependencies(nativeapi_winrt_headers nativeapi_winrt_headers_generated)
