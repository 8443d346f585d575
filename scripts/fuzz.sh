#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ in the AddressSanitizer build ./build-asan
# (Clang 16: libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer; the
# sanitized tests share its libraries) and runs each for the given number of
# seconds, starting from its committed corpus fuzz/corpus/<target> when it has
# one, which stays as it is: new inputs go to build-asan/fuzz-runs/corpus/<target>,
# findings to build-asan/fuzz-runs/findings/<target>.
# Without target names it runs every target that the build defines (the list
# that configuring writes to build-asan/fuzz-targets.txt) and every target that
# names a corpus folder.
# Prints the runs each target made; exits non-zero when a target found something
# or was not built.
# Usage: bash scripts/fuzz.sh [seconds per target, default 60] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")

build=build-asan
bash scripts/configure-sanitized.sh address "$build"
declare -A programs
while read -r target program; do
  programs[$target]=$program
done <"$build/fuzz-targets.txt"
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <({
    printf '%s\n' "${!programs[@]}"
    ls fuzz/corpus
  } | sort -u)
fi
cmake --build "$build" --parallel "$(nproc)" --target fuzzers

passed=0
failed=0
for target in "${targets[@]}"; do
  program=${programs[$target]:-}
  if [ -z "$program" ] || [ ! -x "$program" ]; then
    failed=$((failed + 1))
    echo "$target: NOT BUILT (${program:-no such fuzz target in $build/fuzz-targets.txt})"
    continue
  fi
  work=$build/fuzz-runs/corpus/$target
  findings=$build/fuzz-runs/findings/$target
  output=$build/fuzz-runs/$target.log
  mkdir -p "$work" "$findings"
  corpora=("$work")
  if [ -d "fuzz/corpus/$target" ]; then corpora+=("fuzz/corpus/$target"); fi
  status=0
  "$program" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$findings/" "${corpora[@]}" >"$output" 2>&1 || status=$?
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
