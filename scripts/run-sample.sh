#!/bin/bash
# Builds the Linux updater, packs the sample update of examples/ into it,
# creates a fresh sample installation under build/sample/, updates it
# unattended and shows what the update changed.
#
# Usage: scripts/run-sample.sh
#
# QUILL_SAMPLE_BUILD_DIR=DIR uses an existing native build folder instead of
# the linux preset's build/linux.
set -euo pipefail

cd "$(dirname "$0")/.."
root=$(pwd)
sample="$root/build/sample"
install="$sample/installation"
updater="$sample/quillmar-updater"

step() { printf '\n== %s\n' "$*"; }

step "Installing missing Debian packages"
scripts/install-deps.sh

build=${QUILL_SAMPLE_BUILD_DIR:-}
if [ -z "$build" ]; then
  step "Building the Linux preset"
  cmake --preset linux
  cmake --build --preset linux
  build=build/linux
else
  step "Building the updater and the packer in $build"
  cmake --build "$build" --target quillmar-updater-stub quillmar-pack
fi

step "Packing examples/quillmar-5.2 into $updater"
mkdir -p "$sample"
"$build/tools/pack/quillmar-pack" build examples/quillmar-5.2 \
  --settings examples/quillmar-5.2.toml \
  --stub "$build/app/terminal/stub/quillmar-updater" \
  -o "$updater"

step "Creating a fresh sample installation in $install"
rm -rf "$install"
examples/make-sample-installation.sh "$install"

# Every folder and file with a checksum and the first line of its content,
# so that a diff shows what was added, removed and replaced.
listing() {
  (cd "$install" && find . -mindepth 1 \( -type d -printf '%p/\n' \) -o \
    \( -type f -printf '%p\n' \) | LC_ALL=C sort | while IFS= read -r item; do
    case $item in
      */) printf '%s\n' "$item" ;;
      *) printf '%-42s %10s  %.40s\n' "$item" "$(cksum < "$item" | cut -d' ' -f1)" \
        "$(head -n 1 "$item" | tr -d '\000')" ;;
    esac
  done)
}
listing > "$sample/before.txt"

step "Updating it: $updater --path $install"
status=0
"$updater" --path "$install" || status=$?

# The updater starts driver/installer.sh as a process of its own at the end;
# give it a moment to leave its log.
sleep 1
listing > "$sample/after.txt"

step "What changed (- before, + after)"
diff -u --label before --label after "$sample/before.txt" "$sample/after.txt" || true
if [ -f "$install/driver/installer.log" ]; then
  step "driver/installer.log"
  cat "$install/driver/installer.log"
fi

if [ "$status" -ne 0 ]; then
  echo "The updater ended with status $status." >&2
  exit "$status"
fi
echo
echo "Done: the sample installation in $install is updated."
