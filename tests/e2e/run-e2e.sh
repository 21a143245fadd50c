#!/usr/bin/env bash
# Runs one command inside a throwaway desktop session: an Xvfb display of its
# own (a free display number chosen by Xvfb), a private D-Bus session bus and an
# unlocked gnome-keyring (Secret Service) in a temporary HOME. Everything is
# torn down afterwards; the command's exit code is passed on.
#
#   run-e2e.sh [--keep-home DIR] [--at-bridge] [--own-network] -- command args...
#
# --at-bridge: the session also has an accessibility bus (at-spi2-core), and
# the command's GTK programs expose their windows on it, for tests that read
# them as a screen reader does; without it NO_AT_BRIDGE=1 keeps GTK off it.
# --own-network: the session runs in a network namespace of its own with
# only loopback up, so that a server on a fixed loopback address and port in
# one session meets none in another. A user other than root gets a user
# namespace of its own around it, in which it is root (its own uid outside):
# it may bind port 443 there, and only there.
#
#   run-e2e.sh --probe-own-network
#
# exits 0 where such a namespace can be made, else prints why not.
set -uo pipefail

# The command that runs its arguments in a network namespace of their own.
own_network_command=(unshare --net)
if (($(id -u) != 0)); then own_network_command=(unshare --user --map-root-user --net); fi

if [[ "${1:-}" == "--probe-own-network" ]]; then
  if ! why=$("${own_network_command[@]}" -- sh -c 'ip link set lo up' 2>&1); then
    echo "${own_network_command[*]}: ${why:-failed}"
    if (($(id -u) != 0)); then
      echo "(the kernel may forbid unprivileged user namespaces: sysctl kernel.unprivileged_userns_clone, user.max_user_namespaces)"
    fi
    exit 1
  fi
  exit 0
fi

keep=""
at_bridge=""
own_network=""
if [[ "${1:-}" == "--keep-home" ]]; then keep=$2; shift 2; fi
if [[ "${1:-}" == "--at-bridge" ]]; then at_bridge=1; shift; fi
if [[ "${1:-}" == "--own-network" ]]; then own_network=1; shift; fi
[[ "${1:-}" == "--" ]] && shift
if (($# == 0)); then
  echo "usage: run-e2e.sh [--keep-home DIR] [--at-bridge] [--own-network] -- command args..." >&2
  exit 2
fi

if [[ -n "$own_network" ]]; then
  # The rest of the session (display, buses and the command) runs inside; the
  # namespace ends with its last process.
  exec "${own_network_command[@]}" -- sh -c 'ip link set lo up && exec "$@"' run-e2e.sh \
    "$0" ${keep:+--keep-home "$keep"} ${at_bridge:+--at-bridge} -- "$@"
fi

for tool in Xvfb dbus-daemon gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null; then
    echo "run-e2e: $tool is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done

session=$(mktemp -d "${TMPDIR:-/tmp}/vessmark-e2e.XXXXXX")
xvfb_pid=""
dbus_pid=""
keyring_pid=""
a11y_pid=""

teardown() {
  [[ -n "$a11y_pid" ]] && kill "$a11y_pid" 2>/dev/null
  [[ -n "$keyring_pid" ]] && kill "$keyring_pid" 2>/dev/null
  [[ -n "$dbus_pid" ]] && kill "$dbus_pid" 2>/dev/null
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  if [[ -n "$keep" ]]; then
    mkdir -p "$keep" && cp -a "$session/home/." "$keep/" 2>/dev/null
  fi
  rm -rf "$session"
}
trap teardown EXIT
trap 'exit 130' INT TERM

export HOME="$session/home"
export XDG_RUNTIME_DIR="$session/run"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY
export GDK_BACKEND=x11
if [[ -z "$at_bridge" ]]; then export NO_AT_BRIDGE=1; else unset NO_AT_BRIDGE; fi

# Xvfb writes the display number it picked to the descriptor given. It runs
# without GLX: nothing in a test session draws through OpenGL (without a
# render node the application turns WebKit's compositing off), and setting up
# Mesa's software renderer for it took most of the display's start (2 to 3 s
# of processor time, on every test).
# A display that ends at its start gets two more tries: with several
# displays starting at once, its keymap compiler has been seen to fail
# ("XKB: Failed to compile keymap").
for attempt in 1 2 3; do
  exec {dfd}>"$session/display"
  Xvfb -displayfd "$dfd" -screen 0 1600x1000x24 -nolisten tcp -noreset -extension GLX >>"$session/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec {dfd}>&-
  for _ in $(seq 100); do
    [[ -s "$session/display" ]] && break
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
    sleep 0.05
  done
  [[ -s "$session/display" ]] && break
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
  sleep 0.2
done
if [[ ! -s "$session/display" ]]; then
  echo "run-e2e: Xvfb did not start" >&2
  cat "$session/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' <"$session/display")"

# A private session bus; its address and pid come back on two lines.
dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 >"$session/dbus" 2>"$session/dbus.log"
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$session/dbus")
dbus_pid=$(sed -n 2p "$session/dbus")
if [[ -z "$DBUS_SESSION_BUS_ADDRESS" || -z "$dbus_pid" ]]; then
  echo "run-e2e: no D-Bus session bus" >&2
  cat "$session/dbus.log" >&2
  exit 1
fi

# Waits (up to 5 s) until a name has an owner on the session bus.
wait_for_bus_name() {
  for _ in $(seq 100); do
    if dbus-send --session --dest=org.freedesktop.DBus --type=method_call --print-reply \
        /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null |
        grep -q 'boolean true'; then
      return 0
    fi
    sleep 0.05
  done
  return 1
}

# gnome-keyring creates and unlocks the "login" keyring from the password on
# its standard input; --foreground keeps its pid ours to end.
printf 'vessmark-e2e' | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$session/keyring.env" 2>"$session/keyring.log" &
keyring_pid=$!
wait_for_bus_name org.freedesktop.secrets

# The accessibility bus of this session: its launcher owns org.a11y.Bus on
# the session bus and starts the bus and its registry.
if [[ -n "$at_bridge" ]]; then
  launcher=/usr/libexec/at-spi-bus-launcher
  if [[ ! -x "$launcher" ]]; then
    echo "run-e2e: $launcher is missing (at-spi2-core; scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
  "$launcher" --launch-immediately >"$session/a11y.log" 2>&1 &
  a11y_pid=$!
  if ! wait_for_bus_name org.a11y.Bus; then
    echo "run-e2e: no accessibility bus" >&2
    cat "$session/a11y.log" >&2
    exit 1
  fi
fi

"$@"
rc=$?
exit $rc
