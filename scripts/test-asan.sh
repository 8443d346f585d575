#!/usr/bin/env bash
# Builds the unit tests with AddressSanitizer and UndefinedBehaviorSanitizer
# into ./build-asan and runs them with leak detection on; any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
# intercept_tls_get_addr=0: the runtime's tracking of the thread-local storage
# of libraries loaded at run time (GTK and WebKit, which the engine library
# loads) takes a block that happens to start 16 bytes past a page boundary for
# the header of a glibc older than 2.25 and reads a bogus range from it, and
# the leak checker's tracer then crashes at exit with "Tracer caught signal
# 11", a crash that comes and goes with the memory layout. Without it, memory
# that only such storage points to would be reported as leaked; none is.
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1:intercept_tls_get_addr=0
export LSAN_OPTIONS=suppressions=$PWD/scripts/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
bash scripts/run-sanitized-unit-tests.sh address build-asan
