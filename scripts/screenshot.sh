#!/usr/bin/env bash
# screenshot.sh PROGRAM OUT.png [ARGUMENT...]: starts PROGRAM (with its arguments) on a
# private Xvfb display, waits for its window and saves a picture of it (the screen cropped
# to the window).
set -euo pipefail
bin="$1"; out="$2"; shift 2
tmp="$(mktemp -d)"
trap 'kill "${app:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$tmp"' EXIT
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$tmp/display")"
unset WAYLAND_DISPLAY
QT_QPA_PLATFORM=xcb "$bin" "$@" >"$tmp/log" 2>&1 &
app=$!
# The window is up once the root has a viewable child of a real size.
for _ in $(seq 100); do
  if xwininfo -root -children 2>/dev/null | grep -qE '[0-9]{3}x[0-9]{3}'; then break; fi
  sleep 0.1
done
sleep 1.5 # let the first paint settle
import -window root "$tmp/screen.png"
# Xvfb's background is black; the window is what is left after trimming it.
convert "$tmp/screen.png" -trim +repage "$out"
