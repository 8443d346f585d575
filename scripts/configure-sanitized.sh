#!/usr/bin/env bash
# configure-sanitized.sh <address|thread> <build folder>: configures a build
# with Clang 16 and that sanitizer. The AddressSanitizer build also holds the
# fuzz targets, over the same instrumented libraries as its tests, so that
# scripts/fuzz.sh and scripts/test-asan.sh share one build.
set -euo pipefail
cd "$(dirname "$0")/.."
sanitizer=$1
folder=$2
fuzzers=OFF
if [ "$sanitizer" = address ]; then fuzzers=ON; fi
cmake -S . -B "$folder" -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVANE_SANITIZER="$sanitizer" -DZELVANE_BUILD_FUZZERS="$fuzzers" \
  -DZELVANE_BUILD_BENCHMARKS=OFF >/dev/null
