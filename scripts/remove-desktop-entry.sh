#!/usr/bin/env bash
# Removes what scripts/install-desktop-entry.sh installed for this user.
set -euo pipefail
entry=com.thevessmark.desktop
data=${XDG_DATA_HOME:-$HOME/.local/share}
apps=$data/applications
rm -f "$apps/$entry.desktop" "$data/icons/hicolor/512x512/apps/$entry.png"
if [[ -d "$apps" ]] && command -v update-desktop-database >/dev/null; then update-desktop-database "$apps"; fi
echo "removed $apps/$entry.desktop and its icon"
