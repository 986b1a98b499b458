#!/usr/bin/env bash
# Installs what is missing, builds and starts one program: ./run.sh [brindle|pictrl|msgroute|objspan]
# Without a display it runs the program under Xvfb, saves a screenshot of its window and exits.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
prog="${1:-brindle}"
case "$prog" in
  brindle) bin="$root/build/brindle/brindle" ;;
  pictrl|msgroute|objspan) bin="$root/build/$prog/$prog" ;;
  *) echo "usage: $0 [brindle|pictrl|msgroute|objspan]" >&2; exit 2 ;;
esac
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$bin"
fi

shot="${SCREENSHOT:-$root/build/screenshots/$prog.png}"
mkdir -p "$(dirname "$shot")"
"$root/scripts/screenshot.sh" "$bin" "$shot"
echo "No display: ran $prog under Xvfb; screenshot of its window: $shot"
