#!/usr/bin/env bash
# Proves that scripts/install-deps.sh covers what a build uses, so that a fresh
# machine builds and tests the project with nothing installed by hand.
# Usage: bash scripts/check-install-deps.sh BUILD_FOLDER...
# Every absolute path in the folders' CMakeCache.txt (the compilers, tools,
# libraries, fonts and scripts CMake found, and the programs the tests start)
# must belong to a Debian package that the install script names, that one of
# those depends on, or that a fresh machine already has
# (scripts/fresh-image-packages.txt). A path that no package owns, outside the
# project's own folders, was installed by hand and fails too.
# Exits 1 naming each uncovered path and its package; 0 when all are covered.
set -uo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || { echo "usage: bash scripts/check-install-deps.sh BUILD_FOLDER..." >&2; exit 2; }
project=$PWD
fresh=scripts/fresh-image-packages.txt

# "path<TAB>package" for every package that owns one of the paths on standard
# input, read in one pass over dpkg's file lists.
owners_of_paths() {
  awk 'NR == FNR { wanted[$0] = 1; next }
       ($0 in wanted) { package = FILENAME; sub(/.*\//, "", package); sub(/\.list$/, "", package)
                        sub(/:.*/, "", package); print $0 "\t" package }' - /var/lib/dpkg/info/*.list
}

# The packages the install script names and everything they depend on, with
# what a fresh machine has: the packages a path may come from.
covered_packages() {
  local named
  mapfile -t named < <(bash scripts/install-deps.sh --list)
  {
    printf '%s\n' "${named[@]}"
    apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts --no-breaks \
      --no-replaces --no-enhances "${named[@]}" 2>/dev/null | grep -vE '^ |<'
    cat "$fresh"
  } | sed 's/:.*//' | sort -u
}

# Absolute paths CMake recorded, without those inside the project or its builds.
recorded_paths() {
  local folder
  for folder in "$@"; do
    [ -f "$folder/CMakeCache.txt" ] || { echo "no CMakeCache.txt in $folder" >&2; return 2; }
    grep -E '^[A-Za-z0-9_.+-]+:(FILEPATH|PATH)=/' "$folder/CMakeCache.txt" | grep -v '^CMAKE_INSTALL_PREFIX:' |
      sed 's/^[^=]*=//' | tr ';' '\n'
  done | grep '^/' | grep -v "^$project/" | sort -u
}

covered=$(covered_packages)
paths=$(recorded_paths "$@") || exit 2
# Each path with the file it stands for when it is a link (an alternative, say).
lookups=$(while read -r path; do
  [ -e "$path" ] || continue
  printf '%s\t%s\n' "$path" "$path"
  printf '%s\t%s\n' "$path" "$(readlink -f "$path")"
done <<<"$paths")
owners=$(cut -f2 <<<"$lookups" | sort -u | owners_of_paths)
# "path<TAB>package" for the packages that own a path or the file it stands for.
path_owners=$(awk -F'\t' 'NR == FNR { owner[$1] = owner[$1] " " $2; next }
                            { print $1 "\t" owner[$2] }' <(echo "$owners") <(echo "$lookups") |
  awk -F'\t' '{ n = split($2, p, " "); if (n == 0) print $1 "\t"; for (i = 1; i <= n; i++) print $1 "\t" p[i] }' | sort -u)

missing=0
while read -r path; do
  [ -n "$path" ] || continue
  packages=$(awk -F'\t' -v path="$path" '$1 == path && $2 != "" { print $2 }' <<<"$path_owners")
  if [ -z "$packages" ]; then
    echo "no Debian package owns $path: installed by hand? Add its package to scripts/install-deps.sh"
    missing=$((missing + 1))
  elif ! grep -qxFf <(echo "$packages") <<<"$covered"; then
    echo "scripts/install-deps.sh does not install $(paste -sd' ' <<<"$packages"), which owns $path"
    missing=$((missing + 1))
  fi
done < <(cut -f1 <<<"$lookups" | sort -u)
if [ "$missing" -gt 0 ]; then exit 1; fi
echo "Every package the build uses is installed by scripts/install-deps.sh or on a fresh machine."
