#!/usr/bin/env bash
# Unsaved work through a real X server and window manager (Xvfb, openbox): text typed at the
# built brindle with real key events, then SIGTERM before the journal was due; the program
# must end with status 0 and keep a journal; the next start asks, Return restores (Yes is the
# default button), Ctrl+S saves the restored text, and SIGTERM then leaves no journal.
# Needs Xvfb, openbox and xdotool.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="$(realpath "${RECOVERY_BRINDLE:-$root/build/brindle/brindle}")"
tmp="$(mktemp -d)"
trap 'kill "${wm:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$tmp"' EXIT
cp "$bin" "$tmp/brindle" # it writes its settings file beside itself

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$tmp/display")" HOME="$tmp" XDG_RUNTIME_DIR="$tmp" XDG_STATE_HOME="$tmp/state"
export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY
openbox >/dev/null 2>&1 &
wm=$!
journals() { find "$tmp/state/orvel/recovery" -name '*.journal' 2>/dev/null | wc -l; }
fail() { echo "FAIL: $*" >&2; cat "$tmp/log" >&2; exit 1; }

printf 'first line\r\n' >"$tmp/notes.txt"
"$tmp/brindle" "$tmp/notes.txt" 2>>"$tmp/log" &
pid=$!
win="$(xdotool search --sync --onlyvisible --pid "$pid" --name 'Orvel Brindlepad' | head -1)"
xdotool windowactivate --sync "$win"
# The tab's text takes the focus once the file is in.
sleep 1
xdotool type --delay 20 'typed at X '
kill -TERM "$pid"
rc=0; wait "$pid" || rc=$?
[ "$rc" -eq 0 ] || fail "SIGTERM ended brindle with status $rc"
[ "$(journals)" -eq 1 ] || fail "no journal kept after SIGTERM"
[ "$(cat "$tmp/notes.txt")" = "$(printf 'first line\r\n')" ] || fail "the file changed on disk"

"$tmp/brindle" 2>>"$tmp/log" &
pid=$!
# The question about the kept work comes first; Return answers Yes.
box=""
for _ in $(seq 100); do
  box="$(xdotool search --onlyvisible --pid "$pid" --name 'Orvel Brindlepad' 2>/dev/null | wc -l || true)"
  [ "$box" -ge 2 ] && break
  sleep 0.1
done
[ "$box" -ge 2 ] || fail "no question about the kept work"
xdotool key --delay 100 Return
sleep 1
xdotool key --delay 100 ctrl+s
for _ in $(seq 100); do grep -q 'typed at X' "$tmp/notes.txt" && break; sleep 0.1; done
grep -q 'typed at X first line' "$tmp/notes.txt" || fail "the restored text was not saved: $(cat "$tmp/notes.txt")"
kill -TERM "$pid"
rc=0; wait "$pid" || rc=$?
[ "$rc" -eq 0 ] || fail "SIGTERM ended brindle with status $rc"
[ "$(journals)" -eq 0 ] || fail "a journal lingers after the save"
echo "recovery under X: ok"
