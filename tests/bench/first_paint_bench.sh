#!/usr/bin/env bash
# Times, from process start to the first contentful paint of the shell page,
# the application's stack (framework, GTK backend, embedded store) next to the
# platform's floor (a minimal WebKitGTK program serving the same page from
# the source folder), alternating the two in one desktop session, and prints
# the medians and their ratio.
#
#   first_paint_bench.sh [build-dir] [rounds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${1:-$top/build}
rounds=${2:-7}
app="$build/tests/e2e/first_paint_app"
floor="$build/tests/e2e/first_paint_floor"
for program in "$app" "$floor"; do
  [[ -x "$program" ]] || { echo "missing $program: cmake --build $build --target first_paint_app first_paint_floor" >&2; exit 1; }
done

"$top/tests/e2e/run-e2e.sh" bash -s "$app" "$floor" "$top/shell" "$rounds" <<'SESSION'
set -euo pipefail
app=$1 floor=$2 shell=$3 rounds=$4
now_ms() { date +%s%3N; }
measure() {
  local start out
  start=$(now_ms)
  out=$("$@" 2>/dev/null | sed -n 's/^first-paint-epoch-ms //p' || true)
  [[ -n "$out" ]] || { echo "no first paint from $1" >&2; exit 1; }
  awk -v a="$out" -v s="$start" 'BEGIN { printf "%.0f\n", a - s }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The floor gets the rendering switches the backend sets for itself on a
# machine without a DRM render node, so that both paint the same way.
if ! compgen -G '/dev/dri/renderD*' >/dev/null; then
  floor_env=(env WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_DISABLE_COMPOSITING_MODE=1)
else
  floor_env=(env)
fi
floor() { "${floor_env[@]}" "$floor" "$@"; }
# One unmeasured run of each warms the caches of the session.
measure "$app" >/dev/null
measure floor "$shell" >/dev/null
: >"$HOME/app.txt"
: >"$HOME/floor.txt"
for _ in $(seq "$rounds"); do
  measure "$app" >>"$HOME/app.txt"
  measure floor "$shell" >>"$HOME/floor.txt"
done
a=$(median <"$HOME/app.txt")
f=$(median <"$HOME/floor.txt")
echo "application ms: $(tr '\n' ' ' <"$HOME/app.txt")"
echo "floor ms:       $(tr '\n' ' ' <"$HOME/floor.txt")"
awk -v a="$a" -v f="$f" 'BEGIN { printf "median application %d ms, floor %d ms, ratio %.2f\n", a, f, a / f }'
SESSION
