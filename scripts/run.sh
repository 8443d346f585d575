#!/usr/bin/env bash
# Installs what the project needs, builds it and shows the launcher at work: the
# loopback build against the tests' own services on 127.0.0.1, with a small demo
# game and a demo account, logged in, installing and downloading the game to
# "Ready" in a real window where a display exists, otherwise under Xvfb. It
# names the folder of the step screenshots at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh

demo_folder=build/demo
rm -rf "$demo_folder"
build/bin/launcher_demo build/bin/loopback/ZelvaneLauncher.exe "$demo_folder"
