# Cross build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix: the posix
# thread model, which std::thread and std::mutex need with g++ 12). Programs of the build run
# under Wine (cmake/wine-run.sh), so tests, test discovery and the demo work as on Linux:
#
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NATIVEAPI_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NATIVEAPI_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NATIVEAPI_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${NATIVEAPI_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${NATIVEAPI_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Runs the build's Windows programs (tests, gtest_discover_tests, the demo) under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
