#!/usr/bin/env bash
# Builds the optimised configuration and runs every benchmark program (build/release/bench/
# bench_*), then prints the "TARGET" lines of all of them as one summary, with how many targets
# were met and missed. Arguments are passed to every program (e.g. --benchmark_filter=BM_Log).
# BENCH_CPU=<n> runs each program pinned to that core (taskset), as docs/benchmarks.md's
# figures were taken. A program that fails makes the script fail after the others ran; a
# missed target does not (figures of a shared machine move from run to run).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
cmake -S . -B build/release -G Ninja -DNATIVEAPI_WERROR=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs"

pin=()
if [ -n "${BENCH_CPU:-}" ]; then pin=(taskset -c "$BENCH_CPU"); fi

summary=()
failed=()
met=0
missed=0
for program in build/release/bench/bench_*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  name=$(basename "$program")
  echo
  echo "=== $name"
  if ! output=$("${pin[@]}" "$program" --benchmark_color=false "$@" 2>&1); then failed+=("$name"); fi
  printf '%s\n' "$output"
  while IFS= read -r line; do
    summary+=("$name: ${line#TARGET }")
    case "$line" in
      *" PASS") met=$((met + 1)) ;;
      *" MISS") missed=$((missed + 1)) ;;
    esac
  done < <(printf '%s\n' "$output" | grep '^TARGET ' || true)
done

echo
echo "=== summary"
[ ${#summary[@]} -gt 0 ] && printf '%s\n' "${summary[@]}"
echo "targets: $met met, $missed missed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
