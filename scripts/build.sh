#!/usr/bin/env bash
# Configures and builds a tree incrementally: build.sh BUILD_DIR [cmake options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja "$@"
else
  cmake "$dir" >/dev/null # picks up added or removed source files
fi
# CMake's Ninja generator does not rerun moc when a target gains a header after the first
# configure; forget the stamp of every target whose file list changed since its last run.
find "$dir" -name AutogenInfo.json -path '*_autogen.dir/*' | while read -r info; do
  name="$(basename "$(dirname "$info")" .dir)"
  stamp="$(dirname "$(dirname "$(dirname "$info")")")/$name/timestamp"
  if [ -f "$stamp" ] && [ "$info" -nt "$stamp" ]; then rm -f "$stamp"; fi
done
cmake --build "$dir" -j"$(nproc)"
