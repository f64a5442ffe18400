#!/usr/bin/env bash
# Installs the Debian packages the build, the tests or the fuzzers need, where they are missing.
# Usage: scripts/install-deps.sh build|test|bench
set -euo pipefail
want=(g++ cmake ninja-build libicu-dev pkg-config)
if [ "${1:-build}" = test ]; then
  want+=(clang libclang-rt-14-dev libgtest-dev googletest golang-go python3 libbenchmark-dev)
elif [ "${1:-build}" = bench ]; then
  # simdjson is the reader benchmark's yardstick, linked into nothing else.
  want+=(python3 libbenchmark-dev libsimdjson-dev)
fi
missing=()
for pkg in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
