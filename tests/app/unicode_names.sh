#!/bin/bash
# The Linux updater with the package of the Windows name scenario: names in
# Latin with accents, Greek, CJK and an emoji, and a path of more than 260
# characters, go into an installation whose folder name is not ASCII, every
# name and byte as packed; --log names a file there too. A package of the
# older format, its names and title in code page 1252, installs the same
# names in UTF-8.
set -euo pipefail
export LC_ALL=C.UTF-8
source "$(dirname "$0")/../support/unicode_package.sh"

fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$WORK"
mkdir -p "$WORK"

# make_installation DIR: the marker files of an installation of version 12,
# and what the package's update removes.
make_installation() {
  local dir=$1
  mkdir -p "$dir/system" "$dir/data" "$dir/channels"
  printf 'old program\n' >"$dir/quillmar4.exe"
  { printf '%-36s' 'QUILLMAR CONFIGURATION'; printf '\014\000\000\000'; } >"$dir/system/system.configuration"
  printf 'database\n' >"$dir/data/Sorrelmead.mdb"
  printf 'retired\n' >"$dir/old.dll"
}

# expect_tree BEFORE PACKAGE INSTALL, once the staging folder that the
# updater retired and left to a process of its own to free is gone (within a
# minute).
expect_tree() {
  local expected="$WORK/expected" tries=0
  while compgen -G "$3/TempUpdate.retired-*" >/dev/null && [ $tries -lt 1200 ]; do
    sleep 0.05
    tries=$((tries + 1))
  done
  rm -rf "$expected"
  cp -a "$1" "$expected"
  rm -f "$expected/old.dll"
  cp -a "$2/." "$expected/"
  diff -r "$expected" "$3" || fail "$3 differs from the package"
}

package="$WORK/package"
make_unicode_package "$package"
cat >"$WORK/unicode.toml" <<'TOML'
title = "Quillmar Ünïcode Test 説明"
author = "Jörg Müller, Ωμέγα QA"
identifier = 54973
required_version = 12
scan_drives = false
validate_path = true
run_installer = false
screen_path_mode = 0
removal_list = ['/old.dll']
TOML
"$HOST_PACK" build "$package" --settings "$WORK/unicode.toml" --stub "$STUB" -o "$WORK/update" >/dev/null

home="$WORK/Jörg Ünïcode 設定"
install="$home/inst"
make_installation "$install"
cp -a "$install" "$WORK/before"
long="$install/$UNICODE_DEEP_FILE"
[ "$(printf '%s' "$long" | python3 -c 'import sys; print(len(sys.stdin.read()))')" -gt 260 ] ||
  fail "the long path is not long"
"$WORK/update" --silent --path "$install" --log "$home/Протокол ünï.log" >"$WORK/silent.txt" 2>&1 ||
  fail "exit code $?: $(cat "$WORK/silent.txt")"
grep -qF "Quillmar Ünïcode Test 説明: updated (exit code 0)" "$WORK/silent.txt" ||
  fail "the summary reads: $(cat "$WORK/silent.txt")"
grep -qF "説明書/説明.bin" "$home/Протокол ünï.log" || fail "the log does not name 説明書/説明.bin"
expect_tree "$WORK/before" "$package" "$install"
echo "new format: $(find "$install" -type f | wc -l) files as packed"

older="$WORK/older"
mkdir -p "$older/Données"
printf 'alt\n' >"$older/Übersicht.txt"
printf 'café\n' >"$older/Données/Café crème.txt"
sed 's/^title = .*/title = "Quillmar Ältere Übersicht"/; s/^author = .*/author = "Jörg Müller"/' \
  "$WORK/unicode.toml" >"$WORK/older.toml"
"$HOST_PACK" build "$older" --settings "$WORK/older.toml" -o "$WORK/older-utf8" >/dev/null
make_older_package "$WORK/older-utf8" "$WORK/older-1252"
"$HOST_PACK" build --settings-bin "$WORK/older-1252/settings.bin" \
  --table-gz "$WORK/older-1252/filestructure.gz" --payload-gz "$WORK/older-1252/compressedbinary.gz" \
  --stub "$STUB" -o "$WORK/older-update" >/dev/null
install3="$home/older"
make_installation "$install3"
rm -rf "$WORK/before" && cp -a "$install3" "$WORK/before"
"$WORK/older-update" --silent --path "$install3" >"$WORK/older.txt" 2>&1 ||
  fail "exit code $?: $(cat "$WORK/older.txt")"
grep -qF "Quillmar Ältere Übersicht: updated (exit code 0)" "$WORK/older.txt" ||
  fail "the summary reads: $(cat "$WORK/older.txt")"
expect_tree "$WORK/before" "$older" "$install3"
echo "older format: code page 1252 names installed as UTF-8"
