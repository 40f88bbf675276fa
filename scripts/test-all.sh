#!/bin/bash
# Installs what is missing, builds the Linux and the Windows configurations
# and runs every test: natively, then the cross-built suite under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
echo "== Linux build"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs"
echo "== Linux tests"
ctest --preset linux -j "$jobs"

echo "== Windows build"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
echo "== Windows tests under Wine"
QUILL_WINE_DRIVES="m:=$PWD/build/windows/tests/discovery:hd n:=$PWD/build/windows/tests/discovery:cdrom" scripts/wine-session.sh build/windows ctest --test-dir build/windows --output-on-failure -j "$jobs"
