#!/usr/bin/env bash
# Builds and runs every test four ways: optimised (GCC), with AddressSanitizer +
# UndefinedBehaviorSanitizer and with ThreadSanitizer (clang) on Linux, then the Windows cross
# build (MinGW-w64) under Wine. Each GoogleTest case runs in its own process under ctest. The
# optimised Linux build and the Windows build are also installed (build/install/), and a small
# host project (tests/package_host) is built against each installed tree through the CMake
# package and through pkg-config, and run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh --windows
jobs=$(nproc)
run() {
  local name=$1; shift
  local began=$SECONDS
  echo "=== $name"
  cmake -S . -B "build/$name" -G Ninja -DNATIVEAPI_WERROR=ON "$@" >/dev/null
  cmake --build "build/$name" -j "$jobs"
  (cd "build/$name" && ctest -j "$jobs" --output-on-failure --timeout 300)
  echo "=== $name: built and tested in $((SECONDS - began)) s"
}
# Installs build/<name> into build/install/<name>, then builds and runs the package host
# against it both ways. The remaining arguments configure the host (the cross toolchain).
package() {
  local name=$1; shift
  local prefix=$PWD/build/install/$name
  echo "=== $name: install, and a host project built against the installed tree"
  rm -rf "$prefix"
  cmake --install "build/$name" --prefix "$prefix" >/dev/null
  local libdir
  libdir=$(dirname "$(find "$prefix" -name nativeapi.pc | head -n1)")
  # The installed demo finds the installed library by itself (on Windows the simulated
  # flavour's, in sim/bin/; bin/ holds the product).
  if [ -f "$prefix/sim/bin/nativeapi_demo.exe" ]; then
    cmake/wine-run.sh "$prefix/sim/bin/nativeapi_demo.exe" --scene lock_screen >/dev/null
  else
    "$prefix/bin/nativeapi_demo" --scene lock_screen >/dev/null
  fi
  for how in cmake pkg-config; do
    local dir=build/package_host/$name-$how
    rm -rf "$dir"
    PKG_CONFIG_LIBDIR=$libdir cmake -S tests/package_host -B "$dir" -G Ninja --no-warn-unused-cli \
      -DPACKAGE_HOST_WITH=$how -DCMAKE_PREFIX_PATH="$prefix" \
      -DNativeAPI_DIR="$(dirname "$libdir")/cmake/NativeAPI" "$@" >/dev/null
    cmake --build "$dir" >/dev/null
    if [ -f "$dir/package_host.exe" ]; then
      # The simulated flavour's DLLs from the installed tree's sim/bin/ (the CMake way also
      # copied them beside it).
      WINEPATH="Z:${prefix//\//\\}\\sim\\bin" cmake/wine-run.sh "$dir/package_host.exe"
    else
      "$dir/package_host"
    fi
  done
}

run release -DCMAKE_BUILD_TYPE=Release
package release
# The sanitizer builds use clang, which compiles them a third faster than GCC; the optimised
# build and the Windows build use GCC, so both compilers see every unit.
clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run asan "${clang[@]}" -DCMAKE_BUILD_TYPE=Debug -DNATIVEAPI_SANITIZE=address -DNATIVEAPI_BUILD_BENCH=OFF
# ThreadSanitizer waits a second at the exit of every process that started a thread, to catch
# races with what is still running then; 50 ms does that for these tests, which end their
# threads before they exit.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:atexit_sleep_ms=50 \
  run tsan "${clang[@]}" -DCMAKE_BUILD_TYPE=Debug -DNATIVEAPI_SANITIZE=thread -DNATIVEAPI_BUILD_BENCH=OFF

# Windows: the programs run under Wine (cmake/wine-run.sh) in a prefix of our own, made once;
# one Wine server serves the whole run instead of one per program. The real-platform suite
# uses Wine's Direct3D 9, which needs a display: an X server in memory (Xvfb, on a display
# number it picks itself), set before Wine's server starts, since a Wine session keeps the
# display of its first program.
exec 3< <(Xvfb -displayfd 1 -nolisten tcp -screen 0 1024x768x24 2>/dev/null)
xvfb=$!
read -r -t 10 display <&3 || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=:$display
export WINEPREFIX=$PWD/build/wine
wineserver=/usr/lib/wine/wineserver
trap '"$wineserver" -k >/dev/null 2>&1 || true; kill "$xvfb" 2>/dev/null || true' EXIT
cmake/wine-run.sh cmd /c exit 0 </dev/null >/dev/null 2>&1   # makes the prefix if needed
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -p </dev/null >/dev/null 2>&1
cmake/wine-run.sh cmd /c exit 0 </dev/null >/dev/null 2>&1   # Wine's own background programs
toolchain=-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/mingw-w64-x86_64.cmake
run windows "$toolchain" -DCMAKE_BUILD_TYPE=Release -DNATIVEAPI_PUGIXML_SOURCE_DIR="$PWD/build/deps/pugixml"
package windows "$toolchain"
echo "=== all four builds passed"
