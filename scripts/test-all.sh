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
# Drives for the scan tests: Z: (all of /) becomes a network drive so that no
# scan walks the whole Linux file system; M: holds the dialog scenarios'
# installations; N: and O: show one folder as a hard disk and as a CD-ROM.
drives="z:=/:network m:=$PWD/build/windows/tests/gui/drive-m:hd"
drives+=" n:=$PWD/build/windows/tests/discovery:hd o:=$PWD/build/windows/tests/discovery:cdrom"
QUILL_WINE_DRIVES="$drives" scripts/wine-session.sh build/windows ctest --test-dir build/windows --output-on-failure -j "$jobs"
