#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
# Extra arguments go to ctest, e.g. ./test.sh -R brindle_tst_workspace
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
cd "$root/build"
ctest --output-on-failure -j"$(nproc)" "$@"
