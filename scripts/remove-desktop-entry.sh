#!/usr/bin/env bash
# Removes what scripts/install-desktop-entry.sh installed for this user, and
# the folders and MIME cache the install created (as its entry records them
# in X-Vessmark-Created) where nothing else has come into them since: the
# user's folders are left as they were before the install.
set -euo pipefail
entry=com.thevessmark.desktop
data=${XDG_DATA_HOME:-$HOME/.local/share}
apps=$data/applications
created=()
if [[ -f "$apps/$entry.desktop" ]]; then
  IFS=';' read -r -a created < <(sed -n 's/^X-Vessmark-Created=//p' "$apps/$entry.desktop" | head -n 1) || true
fi
rm -f "$apps/$entry.desktop" "$data/icons/hicolor/512x512/apps/$entry.png"
if [[ -d "$apps" ]] && command -v update-desktop-database >/dev/null; then update-desktop-database "$apps"; fi
# The recorded paths are relative to $data and name no parent folder; a
# record that does is not ours and is ignored.
folders=()
for rel in "${created[@]}"; do
  if [[ -z "$rel" || "$rel" == /* || "/$rel/" == */../* ]]; then continue; fi
  path=$data/$rel
  if [[ "$rel" == . ]]; then path=$data; fi
  if [[ "$rel" == applications/mimeinfo.cache ]]; then
    # Only while it holds no more than its header: another entry that
    # handles a MIME type keeps it.
    if [[ -f "$path" && -z "$(grep -v -x -e '\[MIME Cache\]' -e '' "$path")" ]]; then rm -f "$path"; fi
    continue
  fi
  folders+=("$path")
done
# Deepest first; a folder that holds anything now stays.
for ((i = ${#folders[@]} - 1; i >= 0; i--)); do
  rmdir -- "${folders[i]}" 2>/dev/null || true
done
echo "removed $apps/$entry.desktop and its icon"
