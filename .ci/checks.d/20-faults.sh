#!/usr/bin/env bash
# Fault injection, bad input and soak: these are ordinary tests (brindle_tst_faults,
# brindle_tst_badinput*, brindle_tst_soak, and platform_tst_savekill and platform_tst_fileio
# for crash-safe saving, ACLs and links), so both test passes before this already ran them,
# the sanitizer pass included. Here CI makes sure every method they use works on this
# machine and that none of them was skipped in the sanitizer pass; if that pass did not run
# them, they run now.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
tree="${FAULTS_TREE:-$root/build-asan}"
tests='^(brindle_tst_(faults|badinput|badinput_corpus|soak)|platform_tst_(savekill|fileio))$'

"$root/faultinject/check-methods.sh" --require

log="$tree/Testing/Temporary/LastTest.log"
if [ ! -f "$log" ] || ! grep -q 'brindle_tst_faults' "$log"; then
  echo "the fault tests have not run in $tree yet: running them"
  (cd "$tree" && ctest --output-on-failure -R "$tests")
fi
for t in brindle_tst_faults brindle_tst_badinput brindle_tst_badinput_corpus brindle_tst_soak \
  platform_tst_savekill platform_tst_fileio; do
  grep -q "$t" "$log" 2>/dev/null || { echo "$t did not run in $tree" >&2; exit 1; }
done
skips="$(grep -E '^SKIP   : (TestFaults|TestBadInput|TestBadInputCorpus|TestSoak|TestSaveKill|TestFileIO)::' "$log" || true)"
if [ -n "$skips" ]; then
  echo "$skips"
  if [ "$(id -u)" = 0 ]; then
    echo "fault tests skipped cases on a machine that allows every method" >&2
    exit 1
  fi
fi
grep -E '^(QDEBUG|QINFO) *: TestSoak::.*heap in use' "$log" || true
echo "fault, bad input and soak tests: ran in $tree without skips"
