#!/usr/bin/env bash
# Times page -> native -> page round trips at 100 B, 10 kB, 100 kB, 1 MB and
# 10 MB: the application's channel (framework, GTK backend, a command answered
# from a task) next to a bare WebKitGTK echo, alternating the two programs in
# one desktop session, and prints the medians over the runs of: ms per round
# trip and their ratio, the UI thread's CPU ms per round trip (ui_cpu) and the
# longest time its main loop went without running (ui_gap_ms). A second table
# gives what the page's JavaScript spends on each value (page_text_floor): the
# structured clone of the echo's message, both ways, next to the passes of a
# channel that carries JSON text (stringify the call, write it as UTF-8,
# decode the reply, parse it) and their sum.
#
#   roundtrip_bench.sh [build-dir] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${1:-$top/build}
runs=${2:-3}
app="$build/tests/bench/roundtrip_app"
floor="$build/tests/bench/roundtrip_floor"
text="$build/tests/bench/page_text_floor"
for program in "$app" "$floor" "$text"; do
  [[ -x "$program" ]] || { echo "missing $program: build the targets roundtrip_app, roundtrip_floor and page_text_floor" >&2; exit 1; }
done

"$top/tests/e2e/run-e2e.sh" bash -s "$app" "$floor" "$text" "$runs" <<'SESSION'
set -euo pipefail
app=$1 floor=$2 text=$3 runs=$4
# The floor gets the rendering switches the backend sets for itself on a
# machine without a DRM render node, so that both render the same way.
if ! compgen -G '/dev/dri/renderD*' >/dev/null; then
  floor_env=(env WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_DISABLE_COMPOSITING_MODE=1)
else
  floor_env=(env)
fi
: >"$HOME/app.txt"
: >"$HOME/floor.txt"
: >"$HOME/text.txt"
for _ in $(seq "$runs"); do
  "${floor_env[@]}" "$floor" 2>>"$HOME/errors.txt" >>"$HOME/floor.txt" || { tail -n 5 "$HOME/errors.txt" >&2; echo "the bare echo failed" >&2; exit 1; }
  "$app" 2>>"$HOME/errors.txt" >>"$HOME/app.txt" || { tail -n 5 "$HOME/errors.txt" >&2; echo "the channel's program failed" >&2; exit 1; }
  "${floor_env[@]}" "$text" 2>>"$HOME/errors.txt" >>"$HOME/text.txt" || { tail -n 5 "$HOME/errors.txt" >&2; echo "the page text timings failed" >&2; exit 1; }
done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# of <file> <kind> <size> <field>: the median of that field over the runs.
of() { awk -v k="$2" -v s="$3" -v f="$4" '$1 == k && $2 == s { print $f }' "$HOME/$1.txt" | median; }
printf '%9s %10s %10s %6s | %12s %10s | %13s %11s\n' bytes floor_ms app_ms ratio floor_ui_cpu app_ui_cpu \
  floor_ui_gap_ms app_ui_gap_ms
for size in 100 10000 100000 1000000 10000000; do
  f=$(of floor roundtrip "$size" 3) a=$(of app roundtrip "$size" 3)
  [[ -n "$f" && -n "$a" ]] || { echo "no result at $size bytes" >&2; exit 1; }
  awk -v s="$size" -v f="$f" -v a="$a" -v fc="$(of floor uithread "$size" 3)" -v ac="$(of app uithread "$size" 3)" \
    -v fg="$(of floor uithread "$size" 4)" -v ag="$(of app uithread "$size" 4)" \
    'BEGIN { printf "%9d %10.4f %10.4f %6.2f | %12.4f %10.4f | %13.1f %11.1f\n", s, f, a, a / f, fc, ac, fg, ag }'
done
echo
echo "in the page, ms per value:"
printf '%9s %10s | %10s %10s %10s %10s %10s\n' bytes clone stringify encode decode parse json_sum
for size in 100 10000 100000 1000000 10000000; do
  c=$(of text pagetext "$size" 3) j=$(of text pagetext "$size" 4) e=$(of text pagetext "$size" 5)
  d=$(of text pagetext "$size" 6) p=$(of text pagetext "$size" 7)
  [[ -n "$c" && -n "$p" ]] || { echo "no page text timing at $size bytes" >&2; exit 1; }
  awk -v s="$size" -v c="$c" -v j="$j" -v e="$e" -v d="$d" -v p="$p" \
    'BEGIN { printf "%9d %10.4f | %10.4f %10.4f %10.4f %10.4f %10.4f\n", s, c, j, e, d, p, j + e + d + p }'
done
SESSION
