#!/usr/bin/env bash
# Builds grantsmith and runs it on the bundled example description.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build
cmake --preset default >/dev/null
cmake --build --preset default --target grantsmith
rm -rf build/example
./build/default/grantsmith < examples/description.json
echo
cat build/example/internal/perms/perms.go
