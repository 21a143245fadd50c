#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
build=${VESSMARK_BUILD_DIR:-$top/build}
if [[ -x "$build/src/app/vessmark" ]]; then
  exec "$build/src/app/vessmark" "$@"
fi
echo "built; the application program does not exist yet"
