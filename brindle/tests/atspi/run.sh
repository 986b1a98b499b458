#!/usr/bin/env bash
# run.sh [BRINDLE]: starts brindle on a private Xvfb display with accessibility on and a D-Bus
# session of its own, then reads and drives its menus and tool bar through AT-SPI
# (test_menus.py), then, under a window manager, types into a document with a screen reader's
# listener registered (test_typing.py). The binary runs from a copy in a temporary directory, since brindle writes
# its settings file beside its executable. Needs Xvfb, dbus-run-session, at-spi2-core,
# python3-gi, gir1.2-atspi-2.0, openbox and xdotool.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="$(realpath "${1:-$here/../../../build/brindle/brindle}")"
tmp="$(mktemp -d)"
trap 'kill "${wm:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$tmp"' EXIT
cp "$bin" "$tmp/brindle"

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || { echo "Xvfb did not start" >&2; exit 1; }

export DISPLAY=":$(cat "$tmp/display")" HOME="$tmp" XDG_RUNTIME_DIR="$tmp" LC_ALL=C.UTF-8
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
unset WAYLAND_DISPLAY
# Debian's python3, whose gi bindings the packages provide, whatever python3 comes first on PATH.
# The session bus chatters about its limits on stderr; the test speaks on stdout.
dbus-run-session -- /usr/bin/python3 "$here/test_menus.py" "$tmp/brindle" 2> >(grep -v "^dbus-daemon" >&2)

# Typing needs the focus in the window, as a window manager gives it.
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
sleep 1
dbus-run-session -- /usr/bin/python3 "$here/test_typing.py" "$tmp/brindle" 2> >(grep -v "^dbus-daemon" >&2)
