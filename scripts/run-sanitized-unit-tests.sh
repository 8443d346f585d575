#!/usr/bin/env bash
# run-sanitized-unit-tests.sh <address|thread> <build folder>: configures a
# build with that sanitizer, builds it and runs every test but the window, page
# and demo tests, which drive a WebKitGTK window over WebDriver and are far too slow
# under a sanitizer. test-asan.sh and test-tsan.sh call it with the
# sanitizer's options set.
set -euo pipefail
cd "$(dirname "$0")/.."
sanitizer=$1
folder=$2

cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVANE_SANITIZER="$sanitizer" \
  -DZELVANE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$folder" --parallel "$(nproc)"
(cd "$folder" && ctest --output-on-failure --parallel "$(nproc)" --timeout 600 -LE '^launcher_(window|page|demo)_tests$')
