#!/usr/bin/env bash
# brindle's menus and tool bar read and driven through AT-SPI under Xvfb: names and enabled
# states as a screen reader sees them (brindle/tests/atspi). Not a CTest test: it needs a real
# X server and a D-Bus session.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
timeout 300 "$root/brindle/tests/atspi/run.sh" "${ATSPI_BRINDLE:-$root/build/brindle/brindle}"
