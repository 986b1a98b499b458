#!/usr/bin/env bash
# brindle's menus and tool bar read and driven through AT-SPI under Xvfb: names and enabled
# states as a screen reader sees them; then typing, deleting, selecting and undoing in a
# document with a screen reader's text listener registered: every step announced, no crash
# (brindle/tests/atspi). Not a CTest test: it needs a real
# X server and a D-Bus session.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
timeout 300 "$root/brindle/tests/atspi/run.sh" "${ATSPI_BRINDLE:-$root/build/brindle/brindle}"
