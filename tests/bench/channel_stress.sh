#!/usr/bin/env bash
# Runs the channel's stress program (channel_stress) `runs` times, each in a
# desktop session of its own, and prints for each run its exit status and the
# program's resident memory at every 10 000 round trips, then the number of
# runs that did not end cleanly.
#
#   channel_stress.sh [build-dir] [runs] [round trips]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${1:-$top/build}
runs=${2:-20}
trips=${3:-100000}
program="$build/tests/bench/channel_stress"
[[ -x "$program" ]] || { echo "missing $program: build the target channel_stress" >&2; exit 1; }
failed=0
for run in $(seq "$runs"); do
  out=$("$top/tests/e2e/run-e2e.sh" "$program" "$trips" 2>/dev/null)
  code=$?
  rss=$(sed -n 's/^rss [0-9]* //p' <<<"$out" | tr '\n' ' ')
  grep -q "^done $trips\$" <<<"$out" || code=${code/#0/3}
  printf 'run %2d exit %3d rss_kB %s\n' "$run" "$code" "$rss"
  ((code == 0)) || failed=$((failed + 1))
done
echo "runs $runs failed $failed"
((failed == 0))
