#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ in the AddressSanitizer build ./build-asan
# (Clang 16: libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer; the
# sanitized tests share its libraries) and runs each for the given number of
# seconds, starting from its committed corpus fuzz/corpus/<target>, which stays
# as it is: new inputs go to build-asan/fuzz-runs/corpus/<target>, findings to
# build-asan/fuzz-runs/findings/<target>.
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

build=build-asan
bash scripts/configure-sanitized.sh address "$build"
cmake --build "$build" --parallel "$(nproc)" --target fuzzers

passed=0
failed=0
for target in "${targets[@]}"; do
  work=$build/fuzz-runs/corpus/$target
  findings=$build/fuzz-runs/findings/$target
  output=$build/fuzz-runs/$target.log
  mkdir -p "$work" "$findings"
  status=0
  "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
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
