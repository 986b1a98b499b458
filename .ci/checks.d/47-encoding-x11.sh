#!/usr/bin/env bash
# The encoding menu of brindle's status bar under a real X server with a window manager
# (Xvfb and openbox): the popup menu opens over the button, takes the item picked, and the
# document is saved in that encoding. brindle_tst_encoding runs whole on the xcb platform.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
test="${ENCODING_TEST:-$root/build/brindle/brindle_tst_encoding}"
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
  QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 timeout 300 "$1" -maxwarnings 0 >"$2" 2>&1
  rc=$?
  kill "$wm" 2>/dev/null || true
  exit $rc
' _ "$test" "${TMPDIR:-/tmp}/brindle-encoding-x11.log" || { cat "${TMPDIR:-/tmp}/brindle-encoding-x11.log"; exit 1; }
grep -E '^Totals' "${TMPDIR:-/tmp}/brindle-encoding-x11.log"
echo "encoding menu: works under Xvfb with openbox"
