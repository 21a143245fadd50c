#!/usr/bin/env bash
# Runs the channel's flood program (channel_flood) in a desktop session of its
# own and prints its lines: for 10 000, 100 000 and 1 000 000 calls made at
# once by one page, how long until all were answered and the calls per second.
#
#   channel_flood_bench.sh [build-dir] [N...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${1:-$top/build}
shift || true
program="$build/tests/bench/channel_flood"
[[ -x "$program" ]] || { echo "missing $program: build the target channel_flood" >&2; exit 1; }
"$top/tests/e2e/run-e2e.sh" "$program" "$@"
