#!/usr/bin/env bash
# Builds the shipped (static) binary for x86-64 and for 64-bit Arm (cross-
# compiled, the arm64 preset) and packs each with CPack:
#   DIR/grantsmith_VERSION_amd64.deb             installs /usr/bin/grantsmith
#   DIR/grantsmith-VERSION-linux-x86_64.tar.gz   bin/grantsmith, README.md, LICENSE
#   DIR/grantsmith_VERSION_arm64.deb             the same for arm64
#   DIR/grantsmith-VERSION-linux-aarch64.tar.gz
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
bash scripts/install-deps.sh cross
for preset in default arm64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target grantsmith
  cpack --config "build/$preset/CPackConfig.cmake" -B "$out" >/dev/null
done
rm -rf "$out/_CPack_Packages"
ls -1 "$out"/grantsmith*
