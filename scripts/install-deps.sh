#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, test and run.
# With --benchmark also what scripts/benchmark.sh needs (a web server and the
# command-line tools it compares against); CI never asks for these. With --list
# it prints the package names, one a line, and installs nothing.
# Quick when everything is already there: apt is only called for missing packages.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git util-linux
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev libboost-graph-dev libboost-system-dev
  libtorrent-rasterbar-dev libssl-dev libbotan-2-dev
  nlohmann-json3-dev libtoml11-dev libtsl-ordered-map-dev
  libspdlog-dev libfmt-dev libargs-dev libre2-dev liblzf-dev
  libacl1-dev acl libcurl4-openssl-dev libcpp-httplib-dev libsecret-1-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libx11-dev zlib1g-dev
  xvfb xauth imagemagick webp webkit2gtk-driver strace
  fonts-roboto libjs-marked esbuild
  clang-16 libclang-rt-16-dev llvm-16
  gnome-keyring dbus-daemon libglib2.0-bin
)
if [ "${1:-}" = "--benchmark" ]; then
  packages+=(nginx curl openssl jq time)
fi
if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "All packages are installed."
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
