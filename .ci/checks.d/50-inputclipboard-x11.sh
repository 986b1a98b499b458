#!/usr/bin/env bash
# The text control's input method and clipboard tests again on a real X server with a
# window manager (openbox): there the selection clipboard exists, so selecting offers the
# text and a middle click pastes it; focus moves go through the window system.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
test="$root/build/textcontrol/textcontrol_tst_inputclipboard"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
timeout 300 xvfb-run -a sh -c 'openbox >/dev/null 2>&1 & wm=$!; sleep 1; QT_QPA_PLATFORM=xcb "$0"; rc=$?; kill $wm; exit $rc' "$test" | tee "$out"
# The selection test must have run, not skipped.
if grep -q '^SKIP   : TestInputClipboard::middleClickPastesTheSelection' "$out"; then
  echo "the selection clipboard test was skipped under X11" >&2
  exit 1
fi
