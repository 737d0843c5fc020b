# The Windows build's DLLs as the loader sees them, read with objdump: the product NativeAPI.dll
# imports system DLLs only (no NativeSim.dll, and none of the DLLs that some Windows editions
# lack, which it looks up at first use) and exports exactly the names of src/api/NativeAPI.def;
# each stand-in imports NativeSim.dll and system DLLs only and exports exactly the names of its
# own .def, undecorated. Run as
#   cmake -DOBJDUMP=<objdump> -DSOURCE_DIR=<repository> -DPRODUCT=<NativeAPI.dll>
#         -DSTANDIN_DIR=<dir> -DSTANDINS=<name;...> -P imports.cmake
cmake_minimum_required(VERSION 3.25)
set(faults "")

# The names a module-definition file exports (the lines of its EXPORTS section).
function(def_exports def out)
  file(STRINGS ${def} lines)
  set(names "")
  set(inside FALSE)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "EXPORTS")
      set(inside TRUE)
    elseif(inside AND line MATCHES "^[A-Za-z_][A-Za-z0-9_]*")
      string(REGEX MATCH "^[A-Za-z_][A-Za-z0-9_]*" name "${line}")
      list(APPEND names ${name})
    endif()
  endforeach()
  list(SORT names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# The DLLs `dll` imports (lower case) and the names it exports.
function(read_dll dll imports_out exports_out)
  execute_process(COMMAND ${OBJDUMP} -p ${dll} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${dll} failed")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${text}")
  set(imports "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "DLL Name: ([^\n ]+).*" "\\1" name "${line}")
    string(TOLOWER "${name}" name)
    list(APPEND imports ${name})
  endforeach()
  set(exports "")
  string(FIND "${text}" "[Ordinal/Name Pointer] Table" at)
  if(at GREATER -1)
    string(SUBSTRING "${text}" ${at} -1 table)
    string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^\n]+" entries "${table}")
    foreach(entry IN LISTS entries)
      string(REGEX REPLACE "\n\t\\[ *[0-9]+\\] ([^\n ]+).*" "\\1" name "${entry}")
      list(APPEND exports ${name})
    endforeach()
  endif()
  list(SORT exports)
  set(${imports_out} ${imports} PARENT_SCOPE)
  set(${exports_out} ${exports} PARENT_SCOPE)
endfunction()

function(check dll allowed def)
  read_dll(${dll} imports exports)
  get_filename_component(name ${dll} NAME)
  foreach(import IN LISTS imports)
    if(NOT import IN_LIST allowed)
      string(APPEND faults "\n  ${name} imports ${import}")
    endif()
  endforeach()
  def_exports(${def} wanted)
  if(NOT exports STREQUAL wanted)
    string(APPEND faults "\n  ${name} exports [${exports}], not [${wanted}]")
  endif()
  set(faults "${faults}" PARENT_SCOPE)
endfunction()

# System DLLs of every 64-bit Windows 10 and later, and the Windows Runtime's API sets
# (activation and HSTRING, which the loader maps to combase.dll since Windows 8).
set(system kernel32.dll msvcrt.dll advapi32.dll ole32.dll oleaut32.dll user32.dll
           iphlpapi.dll setupapi.dll ws2_32.dll
           api-ms-win-core-winrt-l1-1-0.dll api-ms-win-core-winrt-string-l1-1-0.dll)
check(${PRODUCT} "${system}" ${SOURCE_DIR}/src/api/NativeAPI.def)
foreach(standin IN LISTS STANDINS)
  check(${STANDIN_DIR}/${standin}.dll "kernel32.dll;msvcrt.dll;ole32.dll;nativesim.dll"
        ${SOURCE_DIR}/platform/sim/standins/${standin}/${standin}.def)
endforeach()

if(faults)
  message(FATAL_ERROR "the Windows build's DLLs are not as the loader should see them:${faults}")
endif()
list(LENGTH STANDINS count)
message(STATUS "the product and ${count} stand-ins import and export what they should")
