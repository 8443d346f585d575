#!/usr/bin/env bash
# Installs what the project needs, builds it and runs the main job: the
# launcher's release tool that describes a launcher release folder, here the
# folder of the launcher and self-updater just built.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh

run_folder=build/run
rm -rf "$run_folder"
mkdir -p "$run_folder/release"
cp build/bin/ZelvaneLauncher.exe build/bin/ZelvaneLauncherUpdater.exe build/bin/libsciter.so "$run_folder/release/"
cd "$run_folder"
./release/ZelvaneLauncher.exe generate-launcher-file-info \
  -i release -o launcher_data_launcher_info.json --url https://launcher.zelvane.example/files
echo
cat launcher_data_launcher_info.json
echo
