#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, own build dir) and runs each for a bounded time
# from its seed corpus and past findings. Any finding fails CI; its input is kept under
# build-fuzz/findings/ and belongs in fuzz/regressions/<target>/, where the normal tests
# (brindle_tst_badinput_corpus) run it from then on.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${FUZZ_BUILD:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-30}"
"$root/fuzz/build.sh" "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# libFuzzer checks leaks per input itself; abort_on_error would hide its report.
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
failed=0
for target in codepage profile wordcount; do
  mkdir -p "$work/$target" "$out/findings/$target"
  if "$out/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$out/findings/$target/" \
      "$work/$target" "$root/fuzz/corpus/$target" "$root/fuzz/regressions/$target" > "$work/$target.log" 2>&1; then
    echo "fuzz_$target: no finding in ${seconds} s ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$target.log" | grep -o '[0-9]*$') runs, corpus $(ls "$work/$target" | wc -l) new)"
  else
    failed=1
    echo "fuzz_$target: FINDING" >&2
    grep -v '^#' "$work/$target.log" | tail -40 >&2
    echo "inputs: $(ls "$out/findings/$target")" >&2
  fi
done
exit $failed
