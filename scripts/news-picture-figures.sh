#!/usr/bin/env bash
# Builds the launcher and prints, for each picture in all three news tiles of the game page,
# the web processes' processor time while the tiles show it beside the idle page's, what the
# tiles show, and the memory of the idle page beside the most while the picture arrives and
# is shown (45 s a picture). Arguments name the pictures to measure (all without).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
build/bin/news_picture_figures "$@"
