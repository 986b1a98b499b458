#!/usr/bin/env bash
# Benchmark of brindle with big documents, against its floors and against featherpad and mousepad.
# Installs what it needs, builds build-bench/ (Release) and runs BENCH_REPS rounds (5 by default).
# Each round runs every figure, its floor and each peer back to back, so a busy spell of this
# shared machine hits them alike; the report gives medians, the spread, and the ratios taken
# within each round. BENCH_QUICK=1 keeps to the 10 MB GBK, 50 MB UTF-8 and long-line files.
# Writes bench/results.md. Not part of ./test.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
reps="${BENCH_REPS:-5}"
quick="${BENCH_QUICK:-0}"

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
# Only what the bench runs: the tests in a second Release tree would cost this 2-core machine
# many minutes for nothing.
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DORVEL_BENCH=ON -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$(nproc)" --target brindle bench_brindle bench_probe
bench="$build/bench/bench_brindle"
probe="$build/bench/bench_probe"
brindle="$build/brindle/brindle"
data="$build/bench-data"
out="$build/bench-out"
mkdir -p "$data"
rm -rf "$out"; mkdir -p "$out"
[ -f "$data/longline.txt" ] || QT_QPA_PLATFORM=offscreen "$bench" gen "$data"

if [ "$quick" = 1 ]; then
  files=(gbk_10 utf8_50 longline)
else
  files=(gbk_1 gbk_10 gbk_50 gbk_100 utf8_10 utf8_50 longline)
fi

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

{
  echo "date $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "nproc $(nproc)"
  echo "cpu $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
  echo "load_before $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "rounds $reps"
  echo "quick $quick"
  echo "files ${files[*]}"
} >"$out/meta.txt"

progs=(brindle featherpad mousepad)
for r in $(seq "$reps"); do
  echo "== round $r of $reps"
  dir="$out/r$r"; mkdir -p "$dir"
  # In process: each file's figures and their floors run back to back in one process.
  for f in "${files[@]}"; do
    cp=gbk; case "$f" in utf8*|longline) cp=utf8;; esac
    echo "  in process: $f"
    QT_QPA_PLATFORM=offscreen "$bench" run "$data/$f.txt" "$cp" >"$dir/in_$f.txt" 2>"$dir/in_$f.err" || true
  done
  # Out of process, the peers in a rotating order so that none always runs first.
  order=()
  for i in 0 1 2; do order+=("${progs[$(((i + r - 1) % 3))]}"); done
  echo "  out of process: ${order[*]}"
  for prog in "${order[@]}"; do
    exe="$prog"; [ "$prog" = brindle ] && exe="$brindle"
    "$probe" -- "$exe" >"$dir/start_$prog.txt" 2>/dev/null || true
  done
  for prog in "${order[@]}"; do
    if [ "$prog" = brindle ]; then
      "$probe" --dialog "$big" -- "$brindle" >"$dir/open_brindle.txt" 2>/dev/null || true
    else
      "$probe" -- "$prog" "$big" >"$dir/open_$prog.txt" 2>/dev/null || true
    fi
  done
done
echo "load_after $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out/meta.txt"

python3 "$root/bench/report.py" "$out" >"$root/bench/results.md"
cat "$root/bench/results.md"
