#!/usr/bin/env bash
# Registers the application with the desktop for this user: its desktop entry
# (which handles thevessmark:// links) under $XDG_DATA_HOME/applications and
# its icon in the hicolor icon theme, then refreshes the entries' MIME cache.
#
#   scripts/install-desktop-entry.sh [PROGRAM]
#
# PROGRAM is the vessmark executable the entry starts; by default the one this
# checkout builds (build/src/app/vessmark, or under $VESSMARK_BUILD_DIR).
# scripts/remove-desktop-entry.sh undoes it: the entry records (its key
# X-Vessmark-Created) the folders and the MIME cache that did not exist before,
# so that the removal leaves the user's folders as they were.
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
# What an earlier install created stays recorded: installing again over it
# finds those folders in place and must not take them for the user's.
created=()
if [[ -f "$apps/$entry.desktop" ]]; then
  IFS=';' read -r -a created < <(sed -n 's/^X-Vessmark-Created=//p' "$apps/$entry.desktop" | head -n 1) || true
fi
# make_folder DIR: creates DIR under $data, recording each level it creates
# (relative to $data, "." for $data itself).
make_folder() {
  local rel=$1 path=$data parts=() part
  if [[ ! -d "$data" ]]; then mkdir -p "$data" && created+=(.); fi
  IFS=/ read -r -a parts <<<"$rel"
  for part in "${parts[@]}"; do
    path=$path/$part
    if [[ ! -d "$path" ]]; then
      mkdir "$path"
      created+=("${path#"$data"/}")
    fi
  done
}
make_folder applications
make_folder icons/hicolor/512x512/apps
if [[ ! -e "$apps/mimeinfo.cache" ]] && command -v update-desktop-database >/dev/null; then
  created+=(applications/mimeinfo.cache)
fi
record=$(printf '%s;' "${created[@]}" | awk -v RS=';' -v ORS=';' 'NF && !seen[$0]++')
while IFS= read -r line; do
  if [[ "$line" == Exec=* ]]; then line="Exec=$exec_program %u"; fi
  if [[ "$line" == X-Vessmark-Created=* ]]; then continue; fi
  printf '%s\n' "$line"
done <"$top/desktop/$entry.desktop" >"$apps/$entry.desktop.tmp"
if [[ -n "$record" ]]; then printf 'X-Vessmark-Created=%s\n' "$record" >>"$apps/$entry.desktop.tmp"; fi
mv -f "$apps/$entry.desktop.tmp" "$apps/$entry.desktop"
install -m 0644 "$top/icons/icon.png" "$icon_dir/$entry.png"
touch "$data/icons/hicolor"
if command -v update-desktop-database >/dev/null; then update-desktop-database "$apps"; fi
echo "installed $apps/$entry.desktop (starts $program) and $icon_dir/$entry.png"
