#!/usr/bin/env bash
# Builds and runs every test: the normal build (g++), the packages built and
# checked, the same suite under AddressSanitizer and UndefinedBehaviorSanitizer
# (clang), again under ThreadSanitizer (clang), and the fuzzers for a bounded
# time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
jobs=$(nproc)

echo "== g++ build and tests"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

echo "== packages: .deb and tarball built, unpacked and run"
bash scripts/check_packages.sh

echo "== clang build with sanitizers, same tests"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

echo "== clang build with ThreadSanitizer, same tests"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

echo "== libFuzzer targets, a minute each"
bash scripts/fuzz.sh 60
