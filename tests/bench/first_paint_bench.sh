#!/usr/bin/env bash
# Times, from process start to the first contentful paint of the shell page,
# the application's stack (framework, GTK backend, embedded store) next to the
# platform's floor (a minimal WebKitGTK program serving the same page from
# the source folder), alternating the two in one desktop session, and prints
# the medians and their ratio.
#
# Then reads the memory of the real program (src/app/vessmark, with no
# network) and of the floor once each has shown its window and painted, a few
# seconds after its window appeared, alternating the two: the resident (RSS)
# and private (USS) memory of the UI process, and the same summed over all of
# the program's processes (the UI process and the engine's web and network
# processes, its descendants) with their proportional share (PSS); prints the
# figures of each and their ratios.
#
#   first_paint_bench.sh [build-dir] [rounds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${1:-$top/build}
rounds=${2:-7}
app="$build/tests/e2e/first_paint_app"
floor="$build/tests/e2e/first_paint_floor"
real="$build/src/app/vessmark"
for program in "$app" "$floor" "$real"; do
  [[ -x "$program" ]] || { echo "missing $program: cmake --build $build --target first_paint_app first_paint_floor vessmark" >&2; exit 1; }
done

"$top/tests/e2e/run-e2e.sh" --own-network bash -s "$app" "$floor" "$top/shell" "$rounds" "$real" <<'SESSION'
set -euo pipefail
app=$1 floor=$2 shell=$3 rounds=$4 real=$5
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

# Memory after the first paint, read a settled moment after the window is on
# screen (kB): "UI-RSS UI-USS all-RSS all-USS all-PSS processes"; the
# program is then ended.
settle=${FIRST_PAINT_SETTLE_S:-4}
tree() {
  local p=$1 c
  echo "$p"
  for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do tree "$c"; done
}
rollup() { awk '/^Rss:/ { r = $2 } /^Pss:/ { p = $2 } /^Private_(Clean|Dirty):/ { u += $2 } END { print r + 0, u + 0, p + 0 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo "0 0 0"; }
memory() {
  local pid p ui all
  "$@" >/dev/null 2>&1 &
  pid=$!
  if ! timeout 60 xdotool search --sync --onlyvisible --pid "$pid" >/dev/null 2>&1; then
    echo "no window from $1" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
  fi
  sleep "$settle"
  ui=$(rollup "$pid")
  all=$(for p in $(tree "$pid"); do rollup "$p"; done | awk '{ r += $1; u += $2; p += $3; n++ } END { print r, u, p, n }')
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "${ui% *} $all"
}
memory "$real" >/dev/null
: >"$HOME/real-mem.txt"
: >"$HOME/floor-mem.txt"
for _ in $(seq "$rounds"); do
  memory "$real" >>"$HOME/real-mem.txt"
  memory "${floor_env[@]}" "$floor" --hold "$shell" >>"$HOME/floor-mem.txt"
done
field() { awk -v c="$1" '{ print $c }' "$2"; }
compare() {
  local a f
  a=$(field "$2" "$HOME/real-mem.txt" | median)
  f=$(field "$2" "$HOME/floor-mem.txt" | median)
  awk -v n="$1" -v a="$a" -v f="$f" 'BEGIN { printf "median %s: application %d kB, floor %d kB, ratio %.3f\n", n, a, f, a / f }'
}
echo "processes: application $(field 6 "$HOME/real-mem.txt" | tr '\n' ' '), floor $(field 6 "$HOME/floor-mem.txt" | tr '\n' ' ')"
echo "application RSS kB: $(field 1 "$HOME/real-mem.txt" | tr '\n' ' ')"
echo "floor RSS kB:       $(field 1 "$HOME/floor-mem.txt" | tr '\n' ' ')"
compare "RSS" 1
compare "USS" 2
echo "application all-process PSS kB: $(field 5 "$HOME/real-mem.txt" | tr '\n' ' ')"
echo "floor all-process PSS kB:       $(field 5 "$HOME/floor-mem.txt" | tr '\n' ' ')"
compare "RSS of all processes" 3
compare "USS of all processes" 4
compare "PSS of all processes" 5
SESSION
