#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 14, outside the main CMake project:
#   fuzz/build.sh [BUILD_DIR]    (default: build-fuzz next to this folder)
# Each target is build-fuzz/fuzz_<name>; rebuilt only when a source is newer.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="${1:-$root/build-fuzz}"
mkdir -p "$out/obj"
CXX="${CXX:-clang++-14}"
qt="$(pkg-config --cflags Qt6Core Qt6Gui Qt6Widgets)"
qtlibs="$(pkg-config --libs Qt6Core) -lacl -lattr"
flags=(-std=c++20 -g -O1 -fPIC -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=undefined -fno-sanitize=vptr -Wall -Wextra
       -I"$root/platform" -I"$root/brindle/editor" -I"$root/brindle/shell")
compile() { # source object
  if [ ! -f "$2" ] || [ "$1" -nt "$2" ] || [ "$0" -nt "$2" ]; then
    echo "  CXX $(basename "$1")"
    # shellcheck disable=SC2086
    "$CXX" "${flags[@]}" $qt -c "$1" -o "$2"
  fi
}
common=()
for src in "$root/platform/CodePage.cpp" "$root/platform/ProfileFile.cpp" "$root/platform/FileIO.cpp" \
           "$root/brindle/editor/Editor.cpp" \
           "$here/FuzzStubs.cpp"; do
  obj="$out/obj/$(basename "$src" .cpp).o"
  compile "$src" "$obj"
  common+=("$obj")
done
for target in codepage profile wordcount; do
  obj="$out/obj/fuzz_$target.o"
  compile "$here/fuzz_$target.cpp" "$obj"
  bin="$out/fuzz_$target"
  newest=0
  for o in "$obj" "${common[@]}"; do [ "$o" -nt "$bin" ] && newest=1; done
  if [ ! -f "$bin" ] || [ $newest = 1 ]; then
    echo "  LINK fuzz_$target"
    # shellcheck disable=SC2086
    "$CXX" -fsanitize=fuzzer,address,undefined -o "$bin" "$obj" "${common[@]}" $qtlibs
  fi
done
