#!/usr/bin/env bash
# Times page -> native -> page round trips at 100 B, 10 kB, 1 MB and 10 MB:
# the application's channel (framework, GTK backend, a command answered from
# a task) next to a bare WebKitGTK echo, alternating the two programs in one
# desktop session, and prints the medians (ms per round trip) and their ratio.
#
#   roundtrip_bench.sh [build-dir] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${1:-$top/build}
runs=${2:-3}
app="$build/tests/bench/roundtrip_app"
floor="$build/tests/bench/roundtrip_floor"
for program in "$app" "$floor"; do
  [[ -x "$program" ]] || { echo "missing $program: build the targets roundtrip_app and roundtrip_floor" >&2; exit 1; }
done

"$top/tests/e2e/run-e2e.sh" bash -s "$app" "$floor" "$runs" <<'SESSION'
set -euo pipefail
app=$1 floor=$2 runs=$3
# The floor gets the rendering switches the backend sets for itself on a
# machine without a DRM render node, so that both render the same way.
if ! compgen -G '/dev/dri/renderD*' >/dev/null; then
  floor_env=(env WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_DISABLE_COMPOSITING_MODE=1)
else
  floor_env=(env)
fi
: >"$HOME/app.txt"
: >"$HOME/floor.txt"
for _ in $(seq "$runs"); do
  "${floor_env[@]}" "$floor" 2>/dev/null | sed -n 's/^roundtrip //p' >>"$HOME/floor.txt"
  "$app" 2>/dev/null | sed -n 's/^roundtrip //p' >>"$HOME/app.txt"
done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf '%10s %12s %12s %7s\n' bytes floor_ms app_ms ratio
for size in 100 10000 1000000 10000000; do
  f=$(awk -v s="$size" '$1 == s { print $2 }' "$HOME/floor.txt" | median)
  a=$(awk -v s="$size" '$1 == s { print $2 }' "$HOME/app.txt" | median)
  [[ -n "$f" && -n "$a" ]] || { echo "no result at $size bytes" >&2; exit 1; }
  awk -v s="$size" -v f="$f" -v a="$a" 'BEGIN { printf "%10d %12.4f %12.4f %7.2f\n", s, f, a, a / f }'
done
SESSION
