#!/usr/bin/env bash
# Takes screenshots for looking at by eye: of the toolkit-demo, the open status menu with a
# submenu and the text window; with the primer app, the two permission set-up windows on
# a screen 1080 pixels high (an X server of its own). Run it inside the private desktop:
#
#   xvfb-run -a -s "-screen 0 1280x1024x24" tests/support/desktop/desktop-session.sh \
#     tests/support/desktop/screenshots.sh build/tools/toolkit-demo/toolkit-demo OUT_DIR \
#     build/tests/interaction/morvi_primer_app
#
# Writes OUT_DIR/menu.png and OUT_DIR/text-window.png, and with the primer app
# OUT_DIR/accessibility-window.png and OUT_DIR/notification-window.png.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"

# Polls until the condition holds; fails after about ten seconds.
until_true() {
  for _ in $(seq 100); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  echo "screenshots.sh: timed out waiting for: $1" >&2
  return 1
}

# The set-up windows, on the 1080-pixel screen that on-screen.sh has started for us.
if [ "${1:-}" = "--primer-windows" ]; then
  app="${2:?the primer app}"
  out="${3:?the folder for the pictures}"
  work="$(mktemp -d)"
  MORVI_PRIMER_APP_GRANTED="$work/granted" "$app" >"$out/primer-app.log" 2>&1 &
  app_pid=$!
  trap 'kill "$app_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
  until_true 'grep -q "^shown.accessibility" "$out/primer-app.log"'
  sleep 0.3  # the pictures' first paint
  import -window root "$out/accessibility-window.png"
  touch "$work/granted"  # the window's poll closes it; the notification window follows
  until_true 'grep -q "^shown.notification" "$out/primer-app.log"'
  sleep 0.3
  import -window root "$out/notification-window.png"
  exit 0
fi

demo="${1:?the toolkit-demo program}"
out="${2:?the folder for the pictures}"
primer_app="${3:-}"
mkdir -p "$out"

shown() { xdotool search --onlyvisible --classname toolkit-demo 2>/dev/null | wc -l; }

"$demo" >"$out/demo.log" 2>&1 &
demo_pid=$!
trap 'kill "$demo_pid" 2>/dev/null || true' EXIT

until_true '[ "$(shown)" -ge 1 ]'
icon="$(xdotool search --onlyvisible --classname toolkit-demo | head -1)"
until_true 'xdotool search --onlyvisible --class Dunst >/dev/null 2>&1'
dunstctl close-all

# The menu, with the pointer's way into the "Nested" submenu taken by the keyboard.
xdotool mousemove --window "$icon" 16 15 click 1
until_true '[ "$(shown)" -ge 2 ]'
xdotool key --delay 100 Down Down Right
until_true '[ "$(shown)" -ge 3 ]'
sleep 0.3  # the highlight's redraw
import -window root "$out/menu.png"
xdotool key --delay 100 Escape Escape Escape
until_true '[ "$(shown)" -le 1 ]'

# The text window, from the menu's "Show text window".
xdotool mousemove --window "$icon" 16 15 click 1
until_true '[ "$(shown)" -ge 2 ]'
xdotool key --delay 100 Down Down Down Return
until_true 'xdotool search --onlyvisible --name "^Morvi$" >/dev/null 2>&1'
sleep 0.3
import -window root "$out/text-window.png"
echo "screenshots.sh: wrote $out/menu.png and $out/text-window.png"

if [ -n "$primer_app" ]; then
  "$here/on-screen.sh" 1920x1080 "$0" --primer-windows "$primer_app" "$out"
  echo "screenshots.sh: wrote $out/accessibility-window.png and $out/notification-window.png"
fi
