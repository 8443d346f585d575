#!/usr/bin/env bash
# run-sanitized-unit-tests.sh <address|thread> <build folder>: configures a
# build with that sanitizer, builds the test executables of the target
# `unit_tests` and runs their tests: every test but the window, page and demo
# tests (labelled "drives_window"), which drive a WebKitGTK window over
# WebDriver and are far too slow under a sanitizer. Their executables are not
# built here, so CTest knows them only by the stand-ins "<name>_NOT_BUILT".
# test-asan.sh and test-tsan.sh call it with the sanitizer's options set.
set -euo pipefail
cd "$(dirname "$0")/.."
sanitizer=$1
folder=$2

bash scripts/configure-sanitized.sh "$sanitizer" "$folder"
cmake --build "$folder" --parallel "$(nproc)" --target unit_tests
(cd "$folder" && ctest --output-on-failure --parallel "$(nproc)" --timeout 600 -LE '^drives_window$' \
  -E '_NOT_BUILT$')
