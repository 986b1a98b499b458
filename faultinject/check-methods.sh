#!/usr/bin/env bash
# Says which fault-injection methods this machine allows, the way the fault tests use them:
#   check-methods.sh            report only
#   check-methods.sh --require  fail when one is missing (CI runs as root, where all must work)
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
require=0
[ "${1:-}" = "--require" ] && require=1
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
missing=0
report() { # name ok detail
  if [ "$2" = 0 ]; then echo "  ok       $1"; else echo "  MISSING  $1: $3"; missing=$((missing + 1)); fi
}

if [ "$(id -u)" = 0 ]; then ns=(unshare -m --propagation private); else ns=(unshare -Urm --propagation private); fi
out="$("${ns[@]}" sh -c 'mkdir -p "$1/fs" && mount -t tmpfs -o size=64k tmpfs "$1/fs" &&
  ! dd if=/dev/zero of="$1/fs/f" bs=4k count=64 2>/dev/null && mount -o remount,ro "$1/fs" &&
  ! touch "$1/fs/g" 2>/dev/null' sh "$work" 2>&1)"
report "tiny and read-only tmpfs in a private mount namespace (${ns[*]})" $? "$out"

out="$(ulimit -f 8 && trap '' XFSZ && ! dd if=/dev/zero of="$work/big" bs=4k count=8 2>/dev/null; echo)"
size=$(stat -c %s "$work/big" 2>/dev/null || echo 0)
[ "$size" -le 8192 ] && [ "$size" -gt 0 ]
report "file size limit (ulimit -f, SIGXFSZ ignored)" $? "file grew to $size bytes"

if [ "$(id -u)" = 0 ]; then
  out="$(setpriv --reuid=65534 --regid=65534 --clear-groups -- sh -c 'test "$(id -u)" = 65534 && ! touch /root/.probe' 2>&1)"
  report "unprivileged user (setpriv --reuid=65534)" $? "$out"
else
  echo "  ok       already unprivileged (uid $(id -u)); root-only cases skip"
fi

out="$("$here/build-shim.sh" "$work/shim.so" 2>&1)" && \
  ! LD_PRELOAD="$work/shim.so" FAULT_INJECT="op=write,errno=28,path=probe" sh -c 'echo hi > "$1"' sh "$work/probe" 2>/dev/null && \
  [ ! -s "$work/probe" ] && \
  LD_PRELOAD="$work/shim.so" FAULT_INJECT="op=write,errno=28,path=elsewhere" sh -c 'echo hi > "$1"' sh "$work/probe2"
report "LD_PRELOAD fault shim (build and inject)" $? "$out"

status="$( (LD_PRELOAD="$work/shim.so" FAULT_INJECT="op=write,kill=1,path=probe3" sh -c 'echo hi > "$1"' sh \
  "$work/probe3") 2>/dev/null; echo $?)"
[ "$status" = 137 ] && [ ! -s "$work/probe3" ]
report "fault shim kills at a chosen write (SIGKILL)" $? "exit status $status"

if [ $missing -gt 0 ] && [ $require = 1 ]; then
  echo "$missing fault-injection method(s) unavailable; the fault tests skipped them" >&2
  exit 1
fi
exit 0
