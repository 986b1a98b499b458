#!/usr/bin/env bash
# Benchmark of brindle with big documents, against featherpad and mousepad:
# installs what it needs, builds build-bench/ (Release), runs everything (medians of 3)
# and writes the table to bench/results.md. Not part of ./test.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
reps="${BENCH_REPS:-3}"

"$root/scripts/install-deps.sh"
packages=(featherpad mousepad xvfb xauth x11-utils xdotool libx11-dev python3 dbus-x11)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build="$root/build-bench"
"$root/scripts/build.sh" "$build" -DORVEL_BENCH=ON -DCMAKE_BUILD_TYPE=Release
bench="$build/bench/bench_brindle"
probe="$build/bench/bench_probe"
data="$build/bench-data"
out="$build/bench-out"
mkdir -p "$data"
rm -rf "$out"; mkdir -p "$out"
[ -f "$data/longline.txt" ] || QT_QPA_PLATFORM=offscreen "$bench" gen "$data"

echo "== in process"
for f in gbk_1 gbk_10 gbk_50 gbk_100 utf8_10 utf8_50 longline; do
  cp=gbk; case "$f" in utf8*|longline) cp=utf8;; esac
  echo "  $f"
  QT_QPA_PLATFORM=offscreen "$bench" run "$data/$f.txt" "$cp" "$reps" >"$out/in_$f.txt" 2>"$out/in_$f.err"
done

echo "== out of process (Xvfb)"
disp=":$((90 + RANDOM % 100))"
Xvfb "$disp" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
home="$(mktemp -d)"
cleanup() { kill "$xvfb" 2>/dev/null || true; [ -n "${DBUS_SESSION_BUS_PID:-}" ] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null; rm -rf "$home"; }
trap cleanup EXIT
export DISPLAY="$disp" HOME="$home" XDG_RUNTIME_DIR="$home" XDG_CONFIG_HOME="$home/.config" LC_ALL=C.UTF-8
for i in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
eval "$(dbus-launch --sh-syntax)"
big="$data/utf8_50.txt"
brindle="$build/brindle/brindle"
for r in $(seq "$reps"); do
  echo "  run $r"
  for prog in brindle featherpad mousepad; do
    exe="$prog"; [ "$prog" = brindle ] && exe="$brindle"
    "$probe" -- "$exe" >"$out/start_${prog}_$r.txt" 2>/dev/null || true
  done
  "$probe" --dialog "$big" -- "$brindle" >"$out/open_brindle_$r.txt" 2>/dev/null || true
  "$probe" -- featherpad "$big" >"$out/open_featherpad_$r.txt" 2>/dev/null || true
  "$probe" -- mousepad "$big" >"$out/open_mousepad_$r.txt" 2>/dev/null || true
done

python3 "$root/bench/report.py" "$out" >"$root/bench/results.md"
cat "$root/bench/results.md"
