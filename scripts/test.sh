#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
build=${VESSMARK_BUILD_DIR:-$top/build}
cd "$build"
ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@"
