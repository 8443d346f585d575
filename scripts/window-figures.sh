#!/usr/bin/env bash
# Builds the launcher and prints the figures of its window, each measured on X displays of
# its own: the time from the process's start to the window shown (median of 10 starts), the
# memory of the launcher and its WebKit processes once the window is idle, and the time of one
# synchronous native call from page script (median of 1000).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
build/bin/window_figures
