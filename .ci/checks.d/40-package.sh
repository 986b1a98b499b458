#!/usr/bin/env bash
# The Debian package: built with CPack from the CI build, checked by lintian --pedantic and
# appstreamcli validate --pedantic (no error, warning or unlisted hint), installed with apt, each
# installed program started under Xvfb, then purged without a trace (scripts/package-check.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
timeout 600 "$root/scripts/package-check.sh" "${PACKAGE_TREE:-$root/build}"
