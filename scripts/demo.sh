#!/usr/bin/env bash
# Builds the library and runs the guided demo host against it. Extra arguments go to the demo
# (for example --json, --real-time).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target NativeAPI nativeapi_demo >&2
exec build/release/tools/demo/nativeapi_demo --library build/release/libNativeAPI.so "$@"
