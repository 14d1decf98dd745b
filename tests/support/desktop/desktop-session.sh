#!/usr/bin/env bash
# Runs a command inside a small private desktop on the current X display: its own D-Bus
# session bus, dunst as the notification server, trayer as the tray host, and dbus-monitor
# writing the notification traffic to a log.
#
#   desktop-session.sh COMMAND [ARGS...]
#
# The command sees MORVI_DESKTOP_BUS_LOG (the dbus-monitor log) and DBUS_SESSION_BUS_ADDRESS.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
: "${DISPLAY:?desktop-session.sh needs an X display (run it under xvfb-run)}"

if [ -z "${MORVI_DESKTOP_INSIDE:-}" ]; then
  export MORVI_DESKTOP_INSIDE=1
  exec dbus-run-session -- "$0" "$@"
fi

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Polls a command until it succeeds; fails after about ten seconds.
wait_for() {
  local what="$1"
  shift
  for _ in $(seq 100); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "desktop-session.sh: $what did not come up" >&2
  return 1
}

name_has_owner() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" | grep -q 'boolean true'
}

# No accessibility bus: nothing here reads it, and it would start daemons of its own.
export NO_AT_BRIDGE=1

export MORVI_DESKTOP_BUS_LOG="$work/bus.log"
dbus-monitor --session \
  "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" \
  "type='signal',interface='org.freedesktop.Notifications'" \
  >"$MORVI_DESKTOP_BUS_LOG" 2>"$work/dbus-monitor.err" &
pids+=($!)
wait_for "dbus-monitor" test -s "$MORVI_DESKTOP_BUS_LOG"

dunst -config "$here/dunstrc" >"$work/dunst.log" 2>&1 &
pids+=($!)
wait_for "dunst" name_has_owner org.freedesktop.Notifications

trayer --edge top --align right --widthtype request --height 32 --SetDockType false \
  --transparent false --tint 0xdddddd >"$work/trayer.log" 2>&1 &
pids+=($!)
wait_for "trayer" xdotool search --onlyvisible --class trayer

status=0
"$@" || status=$?
exit "$status"
