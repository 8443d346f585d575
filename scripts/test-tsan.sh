#!/usr/bin/env bash
# Builds the unit tests with ThreadSanitizer into ./build-tsan and runs them;
# any data race or lock-order finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
bash scripts/run-sanitized-unit-tests.sh thread build-tsan
