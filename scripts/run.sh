#!/usr/bin/env bash
# Installs what the project needs, builds it and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
