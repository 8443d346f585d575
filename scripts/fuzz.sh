#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with Clang 16 (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) into ./build-fuzz and runs each for the given number of
# seconds, starting from its committed corpus fuzz/corpus/<target>, which stays as it is:
# new inputs go to build-fuzz/corpus/<target>, findings to build-fuzz/findings/<target>.
# Prints the runs each target made; exits non-zero when a target found something.
# Usage: bash scripts/fuzz.sh [seconds per target, default 60] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(ls fuzz/corpus)
fi

cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" \
  -DZELVANE_BUILD_FUZZERS=ON -DZELVANE_BUILD_TESTS=OFF -DZELVANE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz --parallel "$(nproc)" --target fuzzers

passed=0
failed=0
for target in "${targets[@]}"; do
  work=build-fuzz/corpus/$target
  findings=build-fuzz/findings/$target
  output=build-fuzz/$target.log
  mkdir -p "$work" "$findings"
  status=0
  "build-fuzz/bin/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$work" "fuzz/corpus/$target" >"$output" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$output")
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    echo "$target: ${runs:-0} runs in ${seconds} s, no finding"
  else
    failed=$((failed + 1))
    echo "$target: FINDING after ${runs:-?} runs (exit $status); see $output and $findings"
    grep -m 5 -E "ERROR|runtime error|SUMMARY" "$output" || true
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
