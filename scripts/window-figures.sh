#!/usr/bin/env bash
# Builds the launcher and prints the figures of its window beside those of a bare WebKitGTK
# window with a page of the same size (bare_webview, which sets the same variables for GTK's
# and WebKit's start as the launcher), each start on an X display of its own, with the ratio
# of the two: the time from the process's start to its page on the screen (the launcher
# window's reveal, the bare window's first paint; medians of 10 starts each, taken in turns)
# and the memory of the program and its WebKit processes once the window is idle; then the
# time of one synchronous native call from page script (median of 1000).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
build/bin/window_figures
