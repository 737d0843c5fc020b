#!/usr/bin/env bash
# Builds and runs every test three ways: optimised, AddressSanitizer+UndefinedBehaviorSanitizer
# and ThreadSanitizer. Each GoogleTest case runs in its own process under ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
jobs=$(nproc)
run() {
  local name=$1; shift
  echo "=== $name"
  cmake -S . -B "build/$name" -G Ninja -DNATIVEAPI_WERROR=ON "$@" >/dev/null
  cmake --build "build/$name" -j "$jobs"
  (cd "build/$name" && ctest -j "$jobs" --output-on-failure --timeout 300)
}
run release -DCMAKE_BUILD_TYPE=Release
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run asan -DCMAKE_BUILD_TYPE=Debug -DNATIVEAPI_SANITIZE=address -DNATIVEAPI_BUILD_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run tsan -DCMAKE_BUILD_TYPE=Debug -DNATIVEAPI_SANITIZE=thread -DNATIVEAPI_BUILD_BENCH=OFF
echo "=== all three builds passed"
