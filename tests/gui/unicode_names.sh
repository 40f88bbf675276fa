#!/bin/bash
# Names in any script, as users have them: a package with names in Latin
# with accents, Greek, CJK and an emoji, and one path of more than 260
# characters once installed, goes into installations whose own folder names
# are not ASCII, every name and byte as packed:
# - silently, with /S, /D= and /LOG= naming such folders, the log in UTF-8;
# - through the dialog, the folder entered into the path field, the package's
#   title (not ASCII either) in the caption and the status line;
# - a package of the older format, its names in code page 1252, still
#   installs them as it always did.
SCENARIO=unicode
# Wine reads the Unix names and arguments of its processes in their locale.
export LC_ALL=C.UTF-8
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/../support/unicode_package.sh"

TITLE_TEXT="Quillmar Ünïcode Test 説明"
package="$WORK/package"
make_unicode_package "$package"
cat >"$WORK/unicode.toml" <<TOML
title = "$TITLE_TEXT"
author = "Jörg Müller, Ωμέγα QA"
identifier = 54973
required_version = 12
scan_drives = false
validate_path = true
run_installer = true
screen_path_mode = 0
removal_list = ['\\old.dll']
TOML
UPDATER="$WORK/QuillmarUpdater-unicode.exe"
"$HOST_PACK" build "$package" --settings "$WORK/unicode.toml" --stub "$STUB" -o "$UPDATER" >/dev/null ||
  fail "the packer refused the package"

# expect_tree BEFORE PACKAGE INSTALL: the installation holds what it held,
# without old.dll, with every file of PACKAGE byte for byte and the driver
# script's trace, and nothing else.
expect_tree() {
  local before=$1 package=$2 install=$3 expected="$WORK/expected"
  rm -rf "$expected"
  cp -a "$before" "$expected"
  rm -f "$expected/old.dll"
  cp -a "$package/." "$expected/"
  [ -f "$install/driver/installer-ran.txt" ] || fail "the driver script did not run in $install"
  cp "$install/driver/installer-ran.txt" "$expected/driver/"
  wait_retired_freed "$install"
  diff -r "$expected" "$install" >"$WORK/tree.diff" 2>&1 || { cat "$WORK/tree.diff"; fail "$install differs"; }
  log "$(find "$install" -type f | wc -l) files as packed in $(basename "$(dirname "$install")")/$(basename "$install")"
}

# 1. Silent, into "Jörg Ünïcode 設定/inst", the log beside it.
home="$WORK/Jörg Ünïcode 設定"
install="$home/inst"
make_installation "$install"
cp -a "$install" "$WORK/before"
long_path="$(win_path "$install")\\${UNICODE_DEEP_FILE//\//\\}"
chars=$(printf '%s' "$long_path" | python3 -c 'import sys; print(len(sys.stdin.read()))')
[ "$chars" -gt 260 ] || fail "the long path has only $chars characters"
run_unattended silent /S "/LOG=$(win_path "$home")\\Протокол ünï.log" "/D=$(win_path "$install")"
expect_run 0
runlog="$home/Протокол ünï.log"
[ -f "$runlog" ] || fail "no log where /LOG= named it"
python3 -c 'import sys; open(sys.argv[1], "rb").read().decode("utf-8")' "$runlog" ||
  fail "the log is not UTF-8"
log_line "$runlog" "Installation: $(win_path "$install")"
log_line "$runlog" "説明書\\説明.bin"
log_line "$runlog" "😀 notes.md"
log_line "$runlog" "Outcome: exit code 0, updated"
grep -qF "$TITLE_TEXT: updated (exit code 0)" "$WORK/silent.txt" ||
  fail "the summary line reads '$(head -n1 "$WORK/silent.txt")'"
wait_for_script "$install"
expect_tree "$WORK/before" "$package" "$install"
log "silent: a path of $chars characters installed"
cp "$runlog" "$ARTIFACTS/unicode-silent.log"

# enter_text ID TEXT: puts TEXT into the edit control as a person at an X
# keyboard does for letters the keyboard has no key for: the ASCII start is
# typed, the rest pasted from the clipboard (xdotool's own typing of such
# letters never reaches Wine). Checks that the control holds TEXT.
enter_text() {
  local id=$1 text=$2 typed pasted clip_pid
  typed=$(printf '%s' "$text" | LC_ALL=C sed 's/[^ -~].*//')
  pasted=${text#"$typed"}
  type_into "$id" "$typed"
  printf '%s' "$pasted" | xclip -selection clipboard -loops 20 -quiet 2>/dev/null &
  clip_pid=$!
  sleep 0.3
  click "$id"
  xdotool key End ctrl+v
  sleep 0.5
  kill "$clip_pid" 2>/dev/null || true
  wait "$clip_pid" 2>/dev/null || true
  read_dialog || fail "dialog gone while pasting"
  [ "$(text_of "$id")" = "$text" ] || fail "control $id holds '$(text_of "$id")', not '$text'"
}

# 2. The dialog: the folder is entered into the path field.
install2="$WORK/Ωμέγα 設定 Dialog/inst"
make_installation "$install2"
rm -rf "$WORK/before" && cp -a "$install2" "$WORK/before"
gui_start "$UPDATER" "$TITLE_TEXT"
wait_until 15 "path entry" status_is "Select the Update Path"
enter_text 1006 "$(win_path "$install2")"
wait_until 5 "Next enabled for the installation" enabled 1002
shot typed
click 1002
wait_until 60 "the update to finish" status_starts "Update"
status_is "Update proces ready!" || fail "the update ended with '$(text_of 1003)'"
[ "$(field window 10)" = "$TITLE_TEXT" ] || fail "the caption reads '$(field window 10)'"
shot finished
click 1002
wait_exit 15
wait_for_script "$install2"
expect_tree "$WORK/before" "$package" "$install2"

# 3. An older package: names and texts in code page 1252, table tag 986.
older="$WORK/older"
mkdir -p "$older/Données"
printf 'alt\n' >"$older/Übersicht.txt"
printf 'café\n' >"$older/Données/Café crème.txt"
sed 's/^title = .*/title = "Quillmar Ältere Übersicht"/; s/^author = .*/author = "Jörg"/' \
  "$WORK/unicode.toml" >"$WORK/older.toml"
"$HOST_PACK" build "$older" --settings "$WORK/older.toml" -o "$WORK/older-utf8" >/dev/null ||
  fail "the packer refused the older package's folder"
make_older_package "$WORK/older-utf8" "$WORK/older-1252"
grep -q $'\xdc''bersicht' <(gzip -dc "$WORK/older-1252/filestructure.gz") ||
  fail "the older table does not hold its names in code page 1252"
UPDATER="$WORK/QuillmarUpdater-older.exe"
"$HOST_PACK" build --settings-bin "$WORK/older-1252/settings.bin" \
  --table-gz "$WORK/older-1252/filestructure.gz" --payload-gz "$WORK/older-1252/compressedbinary.gz" \
  --stub "$STUB" -o "$UPDATER" >/dev/null || fail "the packer would not stamp the older package"
install3="$WORK/Jörg Ünïcode 設定/older"
make_installation "$install3"
rm -rf "$WORK/before" && cp -a "$install3" "$WORK/before"
run_unattended older /S "/D=$(win_path "$install3")"
expect_run 0
grep -qF "Quillmar Ältere Übersicht: updated (exit code 0)" "$WORK/older.txt" ||
  fail "the older package's title reads '$(head -n1 "$WORK/older.txt")'"
wait_for_script "$install3"
expect_tree "$WORK/before" "$older" "$install3"
log "the older package installed its code page 1252 names as UTF-8 names"
