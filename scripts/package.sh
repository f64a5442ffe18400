#!/usr/bin/env bash
# Builds the shipped (static) binary and packs it with CPack. By default only
# for this machine's architecture (preset default), which needs nothing but
# the native build's packages; with --all, on an x86-64 machine, also for
# 64-bit Arm (cross-compiled, preset arm64), which needs the cross compiler
# and Debian's arm64 ICU (scripts/install-deps.sh cross fetches it):
#   DIR/grantsmith_VERSION_amd64.deb             installs /usr/bin/grantsmith
#   DIR/grantsmith-VERSION-linux-x86_64.tar.gz   bin/grantsmith, README.md, LICENSE
#   DIR/grantsmith_VERSION_arm64.deb             --all: the same for arm64
#   DIR/grantsmith-VERSION-linux-aarch64.tar.gz  --all
# The version is the one in CMakeLists.txt's project() line.
#
# Usage: bash scripts/package.sh [--all] [DIR]   (default: dist/; relative to the
# top of the source tree)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage() { echo "usage: bash scripts/package.sh [--all] [DIR]" >&2; exit 2; }
presets=(default)
cross=false
if [ "${1:-}" = --all ]; then
  presets+=(arm64)
  cross=true
  shift
fi
case "${1:-}" in -*) usage ;; esac
[ $# -le 1 ] || usage
cd "$root"
out=${1:-dist}
mkdir -p "$out"
out=$(cd "$out" && pwd)
bash scripts/install-deps.sh build
if $cross; then bash scripts/install-deps.sh cross; fi
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target grantsmith
  cpack --config "build/$preset/CPackConfig.cmake" -B "$out" >/dev/null
done
rm -rf "$out/_CPack_Packages"
ls -1 "$out"/grantsmith*
