#!/usr/bin/env bash
# Builds and runs every test: the normal build (g++), the arm64 build (cross-
# compiled) on the example and the same suite under qemu-aarch64, the packages
# of both built and checked, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer (clang), again under ThreadSanitizer (clang), and
# the fuzzers for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
# The plugin's settings are each test's own: none comes from the caller's
# environment (an exported GRANTSMITH_DIR or GRANTSMITH_CHECK would change
# every run the tests make).
unset "${!GRANTSMITH_@}"
bash scripts/install-deps.sh test
bash scripts/install-deps.sh cross
jobs=$(nproc)
# Every build here is warning-clean: a warning fails the run rather than scroll by.
strict=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON)

echo "== g++ build and tests"
cmake --preset default "${strict[@]}" >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

echo "== arm64 build (cross-compiled): the example and the tests under qemu-aarch64"
arm64_start=$SECONDS
cmake --preset arm64 "${strict[@]}" >/dev/null
cmake --build --preset arm64 -j "$jobs"
rm -rf build/arm64-example
mkdir -p build/arm64-example/arm64 build/arm64-example/x86_64
(cd build/arm64-example/arm64 && qemu-aarch64 ../../arm64/grantsmith < ../../../examples/description.json > stdout 2>&1)
(cd build/arm64-example/x86_64 && ../../default/grantsmith < ../../../examples/description.json > stdout 2>&1)
diff -r build/arm64-example/x86_64 build/arm64-example/arm64
ctest --preset arm64 -j "$jobs"
# What emulation cannot honour, or what holds only on x86-64, is skipped; say what and why.
awk '/: Skipped$/ { getline reason; next }
     /^\[  SKIPPED \] [^ ]+ \(/ && reason { print "skipped in the arm64 build: " $4 ": " reason; reason = "" }
     /^[0-9]+\/[0-9]+ Test: / { script = $3 }
     /^SKIPPED: / { print "skipped in the arm64 build: " script ": " substr($0, 10) }' \
  build/arm64/Testing/Temporary/LastTest.log
echo "arm64 step: $((SECONDS - arm64_start)) s"

echo "== packages: .deb and tarball for each architecture built, unpacked and run"
bash scripts/check_packages.sh

echo "== clang build with sanitizers, same tests"
cmake --preset asan "${strict[@]}" >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

echo "== clang build with ThreadSanitizer, same tests"
cmake --preset tsan "${strict[@]}" >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

echo "== libFuzzer targets, a minute each"
bash scripts/fuzz.sh 60
