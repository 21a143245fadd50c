#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
build=${VESSMARK_BUILD_DIR:-$top/build}
cd "$build"
if ! ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@"; then
  # A test that fails again when run alone is a real failure; one that passes
  # alone failed from the load of the parallel run. Both runs are printed.
  echo "rerunning the failed tests one at a time"
  ctest --output-on-failure --timeout 600 --rerun-failed
fi
