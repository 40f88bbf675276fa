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

# Started as root, the Windows tests run as an unprivileged user (root would
# ignore read-only files under Wine), who must be able to reach the checkout.
# A checkout inside a private folder, such as root's home, is copied to a
# temporary folder first and the Windows configuration built there.
host_pack="$PWD/build/linux/tools/pack/quillmar-pack"
if [ "$(id -u)" = 0 ] &&
  ! setpriv --reuid=65534 --regid=65534 --clear-groups -- test -x "$PWD/scripts" 2>/dev/null; then
  copy=$(mktemp -d /tmp/quillmar-windows.XXXXXX)
  chmod 755 "$copy"
  echo "== Copying the sources to $copy, where the unprivileged test user can reach them"
  tar -C "$PWD" --exclude=./build -cf - . | tar -C "$copy" -xf -
  cd "$copy"
fi

echo "== Windows build"
cmake --preset windows -DQUILL_HOST_PACK="$host_pack" >/dev/null
cmake --build --preset windows -j "$jobs"
echo "== Windows tests under Wine"
# Drives for the scan tests: Z: (all of /) becomes a network drive so that no
# scan walks the whole Linux file system; M: holds the dialog scenarios'
# installations; N: and O: show one folder as a hard disk and as a CD-ROM.
drives="z:=/:network m:=$PWD/build/windows/tests/gui/drive-m:hd"
drives+=" n:=$PWD/build/windows/tests/discovery:hd o:=$PWD/build/windows/tests/discovery:cdrom"
# A test that fails is run once more: now and then a Wine process dies at
# start-up before the test's own code runs (seen as a failure in 0.02 s with
# no output). A real fault fails both times.
QUILL_WINE_DRIVES="$drives" scripts/wine-session.sh build/windows \
  ctest --test-dir build/windows --output-on-failure -j "$jobs" --repeat until-pass:2
