#!/usr/bin/env bash
# Installs every Debian package the project needs that this machine lacks.
# The lists live in scripts/deps/*.txt, one package a line ('#' starts a comment).
# The build also needs the npm command. A nodejs that brings its own npm is
# kept as it is; where the command is still missing once the lists are in
# (Debian's nodejs comes without it), Debian's npm package is installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(cat "$here"/deps/*.txt | sed 's/#.*//' | tr -s ' \t' '\n' | grep -v '^$' | sort -u)
missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
updated=0
install() {
  echo "installing: $*"
  if ((updated == 0)); then
    "${sudo_cmd[@]}" apt-get update -qq
    updated=1
  fi
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$@"
}

if ((${#missing[@]} > 0)); then
  install "${missing[@]}"
fi
if ! command -v npm >/dev/null 2>&1; then
  install npm
fi
