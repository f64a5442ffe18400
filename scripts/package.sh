#!/usr/bin/env bash
# Builds the shipped (static) binary and packs it with CPack:
#   DIR/grantsmith_VERSION_amd64.deb            installs /usr/bin/grantsmith
#   DIR/grantsmith-VERSION-linux-x86_64.tar.gz  bin/grantsmith, README.md, LICENSE
# The version is the one in CMakeLists.txt's project() line.
#
# Usage: bash scripts/package.sh [DIR]   (default: dist/)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
out=${1:-dist}
mkdir -p "$out"
out=$(cd "$out" && pwd)
bash scripts/install-deps.sh build
cmake --preset default >/dev/null
cmake --build --preset default --target grantsmith
cpack --config build/default/CPackConfig.cmake -B "$out" >/dev/null
rm -rf "$out/_CPack_Packages"
ls -1 "$out"/grantsmith*
