#!/usr/bin/env bash
# Configures and builds the project into ./build; with --configure-only it
# only configures.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ "${1:-}" = "--configure-only" ]; then exit 0; fi
cmake --build build --parallel "$(nproc)"
