#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build/fuzz and runs each for a bounded time.
#   scripts/fuzz.sh [seconds per target, default 60]
# A crash or a sanitizer report stops the run with a non-zero status; the reproducer is left
# in build/fuzz/ (crash-*).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
seconds=${1:-60}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNATIVEAPI_BUILD_FUZZ=ON -DNATIVEAPI_BUILD_TESTS=OFF -DNATIVEAPI_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz --target advertisement_fuzz toast_activation_fuzz -j 8
mkdir -p build/fuzz/corpus/advertisement
cp -n fuzz/corpus/advertisement/* build/fuzz/corpus/advertisement/ 2>/dev/null || true
(cd build/fuzz && ./fuzz/advertisement_fuzz -max_total_time="$seconds" -max_len=256 \
  corpus/advertisement)
mkdir -p build/fuzz/corpus/toast_activation
cp -n fuzz/corpus/toast_activation/* build/fuzz/corpus/toast_activation/ 2>/dev/null || true
(cd build/fuzz && ./fuzz/toast_activation_fuzz -max_total_time="$seconds" -max_len=512 \
  corpus/toast_activation)
echo "=== fuzzing passed (${seconds}s per target)"
