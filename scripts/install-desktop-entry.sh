#!/usr/bin/env bash
# Registers the application with the desktop for this user: its desktop entry
# (which handles thevessmark:// links) under $XDG_DATA_HOME/applications and
# its icon in the hicolor icon theme, then refreshes the entries' MIME cache.
#
#   scripts/install-desktop-entry.sh [PROGRAM]
#
# PROGRAM is the vessmark executable the entry starts; by default the one this
# checkout builds (build/src/app/vessmark, or under $VESSMARK_BUILD_DIR).
# scripts/remove-desktop-entry.sh undoes it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
entry=com.thevessmark.desktop
program=${1:-${VESSMARK_BUILD_DIR:-$top/build}/src/app/vessmark}
program=$(realpath -- "$program" 2>/dev/null || true)
if [[ -z "$program" || ! -x "$program" || -d "$program" ]]; then
  echo "install-desktop-entry: no executable program at ${1:-the build folder} (build it with ./scripts/run.sh)" >&2
  exit 1
fi
# The path is the entry's Exec line's first word. Characters that would need
# escaping inside its quotes are refused rather than escaped; a path with
# other reserved characters (a blank, for one) is quoted, a plain one is not
# (xdg-open without a desktop environment takes the first word as it is).
if [[ "$program" =~ [\"\`\$\\%[:cntrl:]] ]]; then
  echo "install-desktop-entry: the program's path holds a character a desktop entry cannot quote: $program" >&2
  exit 1
fi
exec_program=$program
if [[ ! "$program" =~ ^[A-Za-z0-9/._+,:@=-]+$ ]]; then exec_program="\"$program\""; fi
data=${XDG_DATA_HOME:-$HOME/.local/share}
apps=$data/applications
icon_dir=$data/icons/hicolor/512x512/apps
mkdir -p "$apps" "$icon_dir"
while IFS= read -r line; do
  if [[ "$line" == Exec=* ]]; then line="Exec=$exec_program %u"; fi
  printf '%s\n' "$line"
done <"$top/desktop/$entry.desktop" >"$apps/$entry.desktop.tmp"
mv -f "$apps/$entry.desktop.tmp" "$apps/$entry.desktop"
install -m 0644 "$top/icons/icon.png" "$icon_dir/$entry.png"
touch "$data/icons/hicolor"
if command -v update-desktop-database >/dev/null; then update-desktop-database "$apps"; fi
echo "installed $apps/$entry.desktop (starts $program) and $icon_dir/$entry.png"
