#!/usr/bin/env bash
# Runs the engine-flood benchmark (engine_flood_app.cpp) in a desktop session
# of its own and prints its figures: events per second by the raw parse, the
# engine client and the launcher page, site command round trips during the
# flood, and the memory of the application and its web processes.
#
#   engine_flood_bench.sh [build-dir] [events] [--per-event]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${1:-$top/build}
shift || true
program="$build/tests/bench/engine_flood_app"
[[ -x "$program" ]] || { echo "missing $program: cmake --build $build --target engine_flood_app" >&2; exit 1; }
exec "$top/tests/e2e/run-e2e.sh" -- "$program" "$@"
