#!/usr/bin/env bash
# Benchmark of brindle with big documents, against its floors and against featherpad and mousepad.
# Installs what it needs, builds build-bench/ (Release) and runs BENCH_REPS rounds (5 by default).
# Each round runs every figure, its floor and each peer back to back, so a busy spell of this
# shared machine hits them alike; the report gives medians, the spread, and the ratios taken
# within each round. BENCH_QUICK=1 keeps to the 10 MB GBK, 50 MB UTF-8 and long-line files,
# two odd files (50 MB without a line break, 10 million empty lines) and the 10 MB / 100 MB
# UTF-8 opens.
# Writes bench/results.md. Not part of ./test.sh.
#
# scripts/bench.sh bigfile: the files kept in their file instead (bench/bench_bigfile.cpp):
# for each size in BENCH_BIGFILE_SIZES (bytes; 1000000000 by default, 10000000000 for the
# 10 GB rows, which needs about 30 GB of disk), a log in UTF-8 and in GBK and a file of one
# line, then BENCH_REPS rounds taking turns (open with keys, Ctrl+End, the whole-text work on
# the UTF-8 and GBK logs in the first BENCH_BIGFILE_OPS (3) rounds, glogg as the peer). Writes medians with their spread
# to build-bench/bigfile-out/SIZE.txt, and each figure as it comes to the data directory's
# rounds.txt.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
reps="${BENCH_REPS:-5}"
quick="${BENCH_QUICK:-0}"

# Installs the Debian packages given that are missing.
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    local SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

if [ "${1:-}" = bigfile ]; then
  "$root/scripts/install-deps.sh"
  install_missing glogg xvfb xauth x11-utils xdotool
  build="$root/build-bench"
  [ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DORVEL_BENCH=ON -DCMAKE_BUILD_TYPE=Release
  cmake --build "$build" -j"$(nproc)" --target bench_bigfile
  mkdir -p "$build/bigfile-out"
  for size in ${BENCH_BIGFILE_SIZES:-1000000000}; do
    echo "== $size bytes"
    data="$build/bigfile-data-$size"
    mkdir -p "$data"
    {
      echo "date $(date -u '+%Y-%m-%d %H:%M UTC') nproc $(nproc) load $(cut -d' ' -f1-3 /proc/loadavg)"
      BENCH_BIGFILE_BYTES="$size" LC_ALL=C.UTF-8 "$build/bench/bench_bigfile" all "$data" "$reps" "${BENCH_BIGFILE_OPS:-3}"
    } | tee "$build/bigfile-out/$size.txt"
  done
  exit 0
fi

"$root/scripts/install-deps.sh"
install_missing featherpad mousepad xvfb xauth x11-utils xdotool libx11-dev python3 dbus-x11

build="$root/build-bench"
# Only what the bench runs: the tests in a second Release tree would cost this 2-core machine
# many minutes for nothing.
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DORVEL_BENCH=ON -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$(nproc)" --target brindle bench_brindle bench_probe bench_longline
bench="$build/bench/bench_brindle"
longline="$build/bench/bench_longline"
probe="$build/bench/bench_probe"
brindle="$build/brindle/brindle"
data="$build/bench-data"
out="$build/bench-out"
mkdir -p "$data"
rm -rf "$out"; mkdir -p "$out"
QT_QPA_PLATFORM=offscreen "$bench" gen "$data" # writes only the files not there yet

if [ "$quick" = 1 ]; then
  files=(gbk_10 utf8_50 longline)
  odd=(odd_nolf_50 odd_lines10m)
else
  files=(gbk_1 gbk_10 gbk_50 gbk_100 utf8_10 utf8_50 longline)
  odd=(odd_nolf_50 odd_nul_50 odd_badutf8_20 odd_lines10m)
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
  echo "odd ${odd[*]}"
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
  # Only the open, each in a process of its own so that the peak memory is the open's: the
  # 10 MB and 100 MB UTF-8 files (is the cost per MB the same?) and the odd files.
  for f in utf8_10 utf8_100; do
    echo "  in process: open $f"
    QT_QPA_PLATFORM=offscreen "$bench" open "$data/$f.txt" utf8 >"$dir/inopen_$f.txt" 2>"$dir/inopen_$f.err" || true
  done
  for f in "${odd[@]}"; do
    echo "  in process: $f"
    QT_QPA_PLATFORM=offscreen "$bench" odd "$data/$f.txt" >"$dir/in_$f.txt" 2>"$dir/in_$f.err" || true
  done
  # The 2 MB line: the editor's control and a bare QPlainTextEdit, 10 s idle each.
  for how in view bare; do
    echo "  in process: long line, $how"
    QT_QPA_PLATFORM=offscreen "$longline" "$data/longline.txt" "$how" 10 >"$dir/ll_$how.txt" 2>"$dir/ll_$how.err" || true
  done
  # Out of process, the peers in a rotating order so that none always runs first.
  order=()
  for i in 0 1 2; do order+=("${progs[$(((i + r - 1) % 3))]}"); done
  echo "  out of process: ${order[*]}"
  for prog in "${order[@]}"; do
    exe="$prog"; [ "$prog" = brindle ] && exe="$brindle"
    "$probe" -- "$exe" >"$dir/start_$prog.txt" 2>/dev/null || true
  done
  # After the 50 MB open: Ctrl+A Ctrl+C until the window answers a ping (and, for brindle,
  # Ctrl+A Delete and its undo); shift alone gives what xdotool itself adds.
  for prog in "${order[@]}"; do
    if [ "$prog" = brindle ]; then
      "$probe" --dialog "$big" --keys noop=shift --keys copy="ctrl+a ctrl+c" --keys delete="ctrl+a Delete" \
        --keys undo=ctrl+z -- "$brindle" >"$dir/open_brindle.txt" 2>/dev/null || true
    else
      "$probe" --keys noop=shift --keys copy="ctrl+a ctrl+c" -- "$prog" "$big" >"$dir/open_$prog.txt" 2>/dev/null || true
    fi
  done
  echo "  out of process: brindle, long line and odd files"
  "$probe" --dialog "$data/longline.txt" --keys noop=shift --keys type=x --idle-cpu 10 -- "$brindle" \
    >"$dir/ll_brindle.txt" 2>/dev/null || true
  for f in "${odd[@]}"; do
    "$probe" --dialog "$data/$f.txt" -- "$brindle" >"$dir/oddx_$f.txt" 2>/dev/null || true
  done
done
echo "load_after $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out/meta.txt"

python3 "$root/bench/report.py" "$out" >"$root/bench/results.md"
cat "$root/bench/results.md"
