#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb) whose one screen has the given size, for
# windows that take their size from the display's.
#
#   on-screen.sh WIDTHxHEIGHT COMMAND [ARGS...]
#
# The command sees DISPLAY set to that server, which ends with it.
set -euo pipefail

size="${1:?usage: on-screen.sh WIDTHxHEIGHT COMMAND [ARGS...]}"
shift

work="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number and writes it once it takes clients.
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "${size}x24" \
  3>"$work/display" >"$work/xvfb.log" 2>&1 &
server=$!
for _ in $(seq 200); do
  if [ -s "$work/display" ]; then break; fi
  if ! kill -0 "$server" 2>/dev/null; then break; fi
  sleep 0.1
done
if ! [ -s "$work/display" ]; then
  echo "on-screen.sh: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -1 "$work/display")"

status=0
"$@" || status=$?
exit "$status"
