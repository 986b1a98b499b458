#!/usr/bin/env bash
# The text control's focus, keys and mouse tests again on a real X server with a window
# manager (openbox): Shift+Tab must leave the focus in the text there too, where focus
# moves go through the window system.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
test="$root/build/textcontrol/textcontrol_tst_keysmouse"
timeout 300 xvfb-run -a sh -c 'openbox >/dev/null 2>&1 & wm=$!; sleep 1; QT_QPA_PLATFORM=xcb "$0"; rc=$?; kill $wm; exit $rc' "$test"
