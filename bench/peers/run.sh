#!/bin/bash
# The updaters as users run them against what they would use instead, side
# by side in one run, for the unpacking benchmark's two trees (about 300 MB
# in 2,000 files with 6 large ones; about 50 MB in 20,000 files in 1,200
# folders), each into a fresh folder and over the same tree installed before:
#
# - Linux: the stamped updater (`quillmar-update --path DIR --yes`) against
#   `tar -xzf`, `tar -xzf` followed by `sync -f` (as durable as the updater's
#   result), and `dpkg -i` of a package of the same tree, installed into a
#   root of its own.
# - Windows, under Wine: the stamped QuillmarUpdater.exe against an
#   installer of the same tree made by NSIS (`makensis`, Target
#   amd64-unicode since this Wine runs no 32-bit programs, SetCompressor
#   zlib), both started with /S /D=DIR.
#
# Each row gives the medians of ROUNDS alternating runs, the ratios, the
# peak memory of each side and the load average before the row.
#   bench/peers/run.sh [ROUNDS] [linux|windows|both]
# Generated data (about 3 GB) stays in build/bench/bench-peers and
# build/windows/bench-peers.
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-3}
systems=${2:-both}
root=$PWD

scripts/install-deps.sh >/dev/null
command -v makensis >/dev/null || apt-get install -y nsis >/dev/null

cmake --preset bench >/dev/null
cmake --build --preset bench -j2 --target unpack_bench quillmar-updater-stub quillmar-pack >/dev/null
pack="$root/build/bench/tools/pack/quillmar-pack"
data="$root/build/bench/bench-peers"
mkdir -p "$data"

# The two trees and their packages, made once.
for kind in large small; do
  if [ ! -f "$data/$kind/payload.gz" ]; then
    rm -rf "${data:?}/$kind"
    echo "generating the $kind tree..." >&2
    build/bench/bench/unpack/unpack_bench generate "$data/$kind" "$kind" >/dev/null
  fi
done

source bench/peers/measure.sh

if [ "$systems" != windows ]; then
  for kind in large small; do
    dir="$data/$kind"
    "$pack" build --settings-bin "$dir/settings.bin" --table-gz "$dir/table.gz" \
      --payload-gz "$dir/payload.gz" --stub build/bench/app/terminal/stub/quillmar-updater \
      -o "$dir/quillmar-update" >/dev/null
    [ -f "$dir/content.tar.gz" ] || tar -czf "$dir/content.tar.gz" -C "$dir/content" .
    if [ ! -f "$dir/bench.deb" ]; then
      rm -rf "$dir/deb"
      mkdir -p "$dir/deb/DEBIAN" "$dir/deb/opt"
      cp -al "$dir/content" "$dir/deb/opt/bench"
      printf 'Package: quillmar-bench\nVersion: 1\nArchitecture: all\nMaintainer: bench <bench@localhost>\nDescription: benchmark tree\n' \
        >"$dir/deb/DEBIAN/control"
      dpkg-deb -Zgzip --root-owner-group --build "$dir/deb" "$dir/bench.deb" >/dev/null
      rm -rf "$dir/deb"
    fi
  done
  bash bench/peers/linux_rows.sh "$data" "$rounds"
fi

if [ "$systems" != linux ]; then
  cmake --preset windows -DQUILL_HOST_PACK="$root/build/linux/tools/pack/quillmar-pack" >/dev/null
  cmake --build --preset windows -j2 --target QuillmarUpdater >/dev/null
  wdata="$root/build/windows/bench-peers"
  mkdir -p "$wdata"
  for kind in large small; do
    dir="$data/$kind"
    mkdir -p "$wdata/$kind"
    "$pack" build --settings-bin "$dir/settings.bin" --table-gz "$dir/table.gz" \
      --payload-gz "$dir/payload.gz" --stub build/windows/app/win32/QuillmarUpdater.exe \
      -o "$wdata/$kind/QuillmarUpdate.exe" >/dev/null
    if [ ! -f "$wdata/$kind/installer.exe" ]; then
      cat >"$wdata/$kind/installer.nsi" <<NSI
Unicode true
Target amd64-unicode
SetCompressor zlib
Name "benchmark"
OutFile "$wdata/$kind/installer.exe"
InstallDir "C:\\bench"
RequestExecutionLevel user
SilentInstall silent
Section
  SetOutPath "\$INSTDIR"
  File /r "$dir/content/*"
SectionEnd
NSI
      makensis -V1 "$wdata/$kind/installer.nsi"
    fi
  done
  # A Wine prefix of the benchmark's own, so that the tests can run beside it
  # without either changing the other's drive letters.
  scripts/wine-session.sh "$wdata" bash bench/peers/windows_rows.sh "$wdata" "$rounds"
fi
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
