#!/usr/bin/env bash
# Builds and runs every test four ways: optimised (GCC), with AddressSanitizer +
# UndefinedBehaviorSanitizer and with ThreadSanitizer (clang) on Linux, then the Windows cross
# build (MinGW-w64) under Wine. Each GoogleTest case runs in its own process under ctest. The
# optimised Linux build and the Windows build are also installed (build/install/): the
# installed demo runs, and a small host project (tests/package_host) is built against each
# installed tree through the CMake package and through pkg-config, and run.
#
# Output: one line per build with its result, how many tests passed and failed, its time and
# the log that holds everything it printed (build/logs/<build>.log); beneath a failed build
# the output of each failed test (or the compiler's errors); and as the last line
# "N passed, N failed" over all builds. The exit status is 0 only when everything passed.
#
# A build that fails does not stop the others: every build has a tree of its own and uses
# nothing another build made, so the rest still tell what they would have told. An installed
# tree is only checked when its build passed.
#
# NATIVEAPI_TEST_JOBS: parallel jobs for compiling and for ctest (default: every core, nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh --windows
jobs=${NATIVEAPI_TEST_JOBS:-$(nproc)}
logs=build/logs
mkdir -p "$logs"
total_passed=0
total_failed=0
all_began=$SECONDS
declare -A build_ok=()

# The start of a build's line, before its work, so that a terminal shows what is running.
begin() { printf '%-20s ' "$1"; }
# The rest of the line: result, counts, time, log.
finish() {  # passed failed began log
  local result=ok
  [ "$2" -eq 0 ] || result=FAILED
  printf '%-7s %5d passed %4d failed %6s  %s\n' "$result" "$1" "$2" "$((SECONDS - $3)) s" "$4"
  total_passed=$((total_passed + $1))
  total_failed=$((total_failed + $2))
}

# The output of each failed test of build/NAME, from ctest's record of the run
# (LastTest.log holds every test's command and output between "Output:" and
# "<end of output>").
show_failed_tests() {  # name
  local dir=build/$1 line test reason
  while IFS= read -r line; do
    # "	 12 - SpineTest.Name (Failed)"
    [[ $line =~ ^[[:space:]]*([0-9]+)\ -\ (.*)\ \((.*)\)$ ]] || continue
    test=${BASH_REMATCH[2]} reason=${BASH_REMATCH[3]}
    echo "--- $1: $test ($reason)"
    awk -v test="$test" '
      /^[0-9]+\/[0-9]+ Testing: / { mine = (substr($0, index($0, " Testing: ") + 10) == test); out = 0; next }
      !mine { next }
      /^Command: / { print; next }
      $0 == "Output:" { getline; out = 1; next }
      $0 == "<end of output>" { out = 0; next }
      out { print }
    ' "$dir/Testing/Temporary/LastTest.log"
  done < <(sed -n '/^The following tests FAILED:/,$p' "$logs/$1.log")
}

# The compiler's or CMake's own words when configuring or building failed.
show_build_errors() {  # log
  if grep -q '^FAILED: ' "$1"; then
    awk '/^FAILED: / { show = 1 } /^\[[0-9]+\/[0-9]+\] |^ninja: build stopped/ { show = 0 } show' "$1"
  elif grep -q '^CMake Error' "$1"; then
    sed -n '/^CMake Error/,$p' "$1"
  else
    tail -n 40 "$1"
  fi
}

# suite NAME CMAKE_ARGUMENTS...: configures build/NAME with these arguments, builds it and runs
# its tests. Adding a suite to the run is one such line (environment for its tests in front).
suite() {
  local name=$1; shift
  local log=$logs/$name.log began=$SECONDS
  begin "$name"
  build_ok[$name]=0
  if ! { cmake -S . -B "build/$name" -G Ninja -DNATIVEAPI_WERROR=ON "$@" &&
         cmake --build "build/$name" -j "$jobs"; } >"$log" 2>&1; then
    finish 0 1 "$began" "$log"
    echo "--- $name: the build failed"
    show_build_errors "$log"
    return 0
  fi
  local status=0
  ctest --test-dir "build/$name" -j "$jobs" --timeout 300 --output-on-failure >>"$log" 2>&1 || status=$?
  # "100% tests passed, 0 tests failed out of 392"
  local summary
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -z "$summary" ]; then
    finish 0 1 "$began" "$log"
    echo "--- $name: ctest ended without a summary (exit $status)"
    tail -n 40 "$log"
    return 0
  fi
  local failed all
  failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
  all=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$summary")
  # A non-zero exit with no test failed (a test that could not be listed, say) still fails.
  if [ "$failed" -eq 0 ] && [ "$status" -ne 0 ]; then
    finish "$all" 1 "$began" "$log"
    echo "--- $name: ctest exited with $status"
    tail -n 40 "$log"
    return 0
  fi
  finish $((all - failed)) "$failed" "$began" "$log"
  if [ "$failed" -gt 0 ]; then
    show_failed_tests "$name"
  else
    build_ok[$name]=1
  fi
}

# check LOG LABEL COMMAND...: one check of an installed tree; its output goes to LOG, and is
# shown when it fails. Counts into the variables `passed` and `failed` of the caller.
check() {
  local log=$1 label=$2; shift 2
  local out
  out=$(mktemp)
  local status=0
  echo "=== $label: $*" >>"$log"
  "$@" >"$out" 2>&1 || status=$?
  cat "$out" >>"$log"
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failures+="--- $label (exit $status)"$'\n'"$(cat "$out")"$'\n'
  fi
  rm -f "$out"
}

# installed NAME HOST_CMAKE_ARGUMENTS...: installs build/NAME into build/install/NAME, runs the
# installed demo, and builds and runs the package host against the tree through the CMake
# package and through pkg-config (the arguments configure the host: the cross toolchain).
installed() {
  local name=$1; shift
  local entry="$name installed" log=$logs/$name-installed.log began=$SECONDS
  begin "$entry"
  if [ "${build_ok[$name]:-0}" != 1 ]; then
    echo "skipped: $name did not pass"
    return 0
  fi
  : >"$log"
  local passed=0 failed=0 failures=""
  local prefix=$PWD/build/install/$name
  rm -rf "$prefix"
  check "$log" "$name: install" cmake --install "build/$name" --prefix "$prefix"
  local libdir
  libdir=$(dirname "$(find "$prefix" -name nativeapi.pc | head -n1)")
  # The installed demo finds the installed library by itself (on Windows the simulated
  # flavour's, in sim/bin/; bin/ holds the product).
  if [ -f "$prefix/sim/bin/nativeapi_demo.exe" ]; then
    check "$log" "$name: installed demo" cmake/wine-run.sh "$prefix/sim/bin/nativeapi_demo.exe" --scene lock_screen
  else
    check "$log" "$name: installed demo" "$prefix/bin/nativeapi_demo" --scene lock_screen
  fi
  local how dir
  for how in cmake pkg-config; do
    dir=build/package_host/$name-$how
    rm -rf "$dir"
    check "$log" "$name: package host through $how" host_project "$how" "$dir" "$prefix" "$libdir" "$@"
  done
  finish "$passed" "$failed" "$began" "$log"
  printf '%s' "$failures"
}

host_project() {  # how dir prefix libdir cmake-arguments...
  local how=$1 dir=$2 prefix=$3 libdir=$4; shift 4
  PKG_CONFIG_LIBDIR=$libdir cmake -S tests/package_host -B "$dir" -G Ninja --no-warn-unused-cli \
    -DPACKAGE_HOST_WITH="$how" -DCMAKE_PREFIX_PATH="$prefix" \
    -DNativeAPI_DIR="$(dirname "$libdir")/cmake/NativeAPI" "$@"
  cmake --build "$dir"
  if [ -f "$dir/package_host.exe" ]; then
    # The simulated flavour's DLLs from the installed tree's sim/bin/ (the CMake way also
    # copied them beside it).
    WINEPATH="Z:${prefix//\//\\}\\sim\\bin" cmake/wine-run.sh "$dir/package_host.exe"
  else
    "$dir/package_host"
  fi
}

# Windows: the programs run under Wine (cmake/wine-run.sh) in a prefix of our own, made once;
# one Wine server serves the whole run instead of one per program. The real-platform suite
# uses Wine's Direct3D 9, which needs a display: an X server in memory (Xvfb, on a display
# number it picks itself), set before Wine's server starts, since a Wine session keeps the
# display of its first program.
start_wine() {
  export WINEPREFIX=$PWD/build/wine
  local wineserver=/usr/lib/wine/wineserver
  exec 3< <(Xvfb -displayfd 1 -nolisten tcp -screen 0 1024x768x24 2>/dev/null)
  local xvfb=$! display
  read -r -t 10 display <&3 || { echo "Xvfb did not start"; exit 1; }
  export DISPLAY=:$display
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "making the Wine prefix $WINEPREFIX (once, about 15 s)"
  fi
  cmake/wine-run.sh cmd /c exit 0 </dev/null >"$logs/wine.log" 2>&1 || true   # makes the prefix if needed
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -p </dev/null >/dev/null 2>&1
  # shellcheck disable=SC2064  # the server's path is fixed now
  trap "\"$wineserver\" -k >/dev/null 2>&1 || true; kill $xvfb 2>/dev/null || true" EXIT
  cmake/wine-run.sh cmd /c exit 0 </dev/null >>"$logs/wine.log" 2>&1 || true   # Wine's own background programs
}

suite release -DCMAKE_BUILD_TYPE=Release
installed release
# The sanitizer builds use clang, which compiles them a third faster than GCC; the optimised
# build and the Windows build use GCC, so both compilers see every unit.
clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  suite asan "${clang[@]}" -DCMAKE_BUILD_TYPE=Debug -DNATIVEAPI_SANITIZE=address -DNATIVEAPI_BUILD_BENCH=OFF
# ThreadSanitizer waits a second at the exit of every process that started a thread, to catch
# races with what is still running then; 50 ms does that for these tests, which end their
# threads before they exit.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:atexit_sleep_ms=50 \
  suite tsan "${clang[@]}" -DCMAKE_BUILD_TYPE=Debug -DNATIVEAPI_SANITIZE=thread -DNATIVEAPI_BUILD_BENCH=OFF

start_wine
toolchain=-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/mingw-w64-x86_64.cmake
suite windows "$toolchain" -DCMAKE_BUILD_TYPE=Release -DNATIVEAPI_PUGIXML_SOURCE_DIR="$PWD/build/deps/pugixml"
installed windows "$toolchain"

echo "$total_passed passed, $total_failed failed in $((SECONDS - all_began)) s"
[ "$total_failed" -eq 0 ]
