# The library logic's layers (README "Layout"): src/api includes any area; an area (ble, radio,
# wifi, net, toast, media) includes its own folder, core and the seam; core includes only
# itself and the seam. Run as `cmake -DSOURCE_DIR=<repository> -P layering.cmake`; fails with
# each include that reaches up or across.
file(GLOB units RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*/*.h ${SOURCE_DIR}/src/*/*.cpp)
set(faults "")
foreach(unit IN LISTS units)
  string(REGEX REPLACE "/.*" "" area "${unit}")
  file(STRINGS ${SOURCE_DIR}/src/${unit} includes REGEX "^#include \"[a-z]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([a-z]+)/.*" "\\1" target "${line}")
    if(area STREQUAL "api" OR target STREQUAL "plat" OR target STREQUAL "core"
       OR target STREQUAL area)
      continue()
    endif()
    list(APPEND faults "src/${unit}: ${line}")
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "includes that reach up or across the layers:\n  ${text}")
endif()
list(LENGTH units count)
message(STATUS "${count} units keep to their layers")
