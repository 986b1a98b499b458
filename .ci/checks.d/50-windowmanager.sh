#!/usr/bin/env bash
# Long work under a real window manager: Xvfb, openbox and a D-Bus session, then the
# windowSystem* cases of brindle_tst_longwork, driven from outside with xdotool and wmctrl
# (Cancel clicked and Esc pressed on the progress dialog, keys typed right after a dialog
# closed, the window manager's close while a question shows). Offscreen those cases are
# skipped; here they must pass.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
test_bin="${LONGWORK_TEST:-$root/build/brindle/brindle_tst_longwork}"
for tool in Xvfb openbox xdotool wmctrl dbus-run-session xprop; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh" >&2; exit 1; }
done
[ -x "$test_bin" ] || { echo "missing $test_bin: build it first" >&2; exit 1; }

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A free display: the lock file of each one tried says whether it is taken.
start_x() {
  local n
  for n in $(seq 90 130); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    local pid=$!
    for _ in $(seq 1 50); do
      if xprop -display ":$n" -root >/dev/null 2>&1; then
        pids+=("$pid"); display=":$n"; return 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
  done
  return 1
}

display=""
for attempt in 1 2 3; do
  start_x && break
  echo "Xvfb did not start (attempt $attempt)" >&2
done
[ -n "$display" ] || { cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY="$display"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=("$!")
# The window manager is up once it names itself on the root window.
for _ in $(seq 1 100); do
  wmctrl -m >/dev/null 2>&1 && break
  sleep 0.1
done
wmctrl -m >/dev/null 2>&1 || { echo "openbox did not start" >&2; cat "$work/openbox.log" >&2; exit 1; }

export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 QT_LOGGING_RULES='qt.qpa.*=false'
# A skipped case is a failure here: every one of them needs exactly this set-up.
timeout 300 dbus-run-session -- "$test_bin" -o "$work/out.txt,txt" \
  ${LONGWORK_CASES:-windowSystemKeysAfterOpenDialog windowSystemCancel windowSystemSecondClose} || status=$?
cat "$work/out.txt"
if grep -q '^SKIP' "$work/out.txt"; then
  echo "window-manager cases were skipped" >&2
  exit 1
fi
exit "${status:-0}"
