#!/usr/bin/env bash
# Builds the project and runs every test; exits non-zero when a test fails or
# when the tests leave a file in the source tree (they run in folders of their own).
set -euo pipefail
cd "$(dirname "$0")/.."
untracked() { git ls-files --others --exclude-standard | sort; }
before=$(untracked)
bash scripts/build.sh
(cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 300)
left=$(comm -13 <(echo "$before") <(untracked))
if [ -n "$left" ]; then
  echo "The tests left these files in the source tree:" >&2
  echo "$left" >&2
  exit 1
fi
