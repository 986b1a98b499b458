#!/usr/bin/env bash
# Renders the PNG sizes of the four application icons from their SVGs into packaging/icons/hicolor.
# The PNGs are committed, so building and packaging need no SVG renderer; run this again
# after changing an SVG (needs rsvg-convert, Debian package librsvg2-bin).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
declare -A svg=(
  [brindle]="$root/brindle/images/brindle.svg"
  [pictrl]="$here/icons/pictrl.svg"
  [msgroute]="$here/icons/msgroute.svg"
  [objspan]="$here/icons/objspan.svg"
)
for name in "${!svg[@]}"; do
  for size in 16 22 24 32 48 64 128 256; do
    out="$here/icons/hicolor/${size}x${size}/apps/$name.png"
    mkdir -p "$(dirname "$out")"
    rsvg-convert -w "$size" -h "$size" "${svg[$name]}" -o "$out"
  done
done
