#!/usr/bin/env bash
# Configures and builds the project into build/ (or $VESSMARK_BUILD_DIR).
#   build.sh [--configure-only | --npm-only | --build-only] [cmake options...]
# --configure-only configures, --npm-only fetches the launcher page's npm
# packages into a configured tree, --build-only builds a configured tree;
# without one of them all three run. Configure's progress lines are left
# out; its notices (why a test mode is off, for one) and errors are shown.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VESSMARK_BUILD_DIR:-$top/build}
step=all
case "${1:-}" in
  --configure-only) step=configure; shift ;;
  --npm-only) step=npm; shift ;;
  --build-only) step=build; shift ;;
esac
if [[ $step == all || $step == configure ]]; then
  cmake -S "$top" -B "$build" -G Ninja "$@" >/dev/null
fi
if [[ $step == all || $step == npm ]]; then
  cmake --build "$build" --target vessmark_launcher_npm
fi
if [[ $step == all || $step == build ]]; then
  cmake --build "$build" --parallel "$(nproc)"
fi
