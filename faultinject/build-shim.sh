#!/usr/bin/env bash
# Builds the fault-injection shim: build-shim.sh OUTPUT.so
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:?usage: build-shim.sh OUTPUT.so}"
cc -shared -fPIC -O1 -Wall -Wextra -o "$out" "$here/FaultShim.c" -ldl
