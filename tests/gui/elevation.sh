#!/bin/bash
# Elevation only when needed. Under Wine every process counts as elevated
# and "runas" starts a program without asking, so the decision "this folder
# needs administrator rights" is injected through the environment
# (QUILLMAR_UPDATER_ASSUME_ELEVATION_NEEDED). Then the first copy starts an
# elevated copy with its options and the chosen folder and waits; the copy,
# which carries the marker, updates instead of starting yet another; and
# the copy's exit code comes back as the first's. Silently, a failing
# update's code is passed on and one log tells both processes' story; with
# the dialog, the first copy's dialog steps aside for the copy's, whose Exit
# ends both.
SCENARIO=elevation
source "$(dirname "$0")/gui_lib.sh"

UPDATER=$PATH_UPDATER
TITLE="Quillmar Path Test"
export QUILLMAR_UPDATER_ASSUME_ELEVATION_NEEDED=1
trap 'chmod -R u+w "$WORK" 2>/dev/null; gui_cleanup' EXIT

if [ "$(id -u)" = 0 ]; then
  log "the silent part needs a read-only file, which root ignores: left out"
else
  # A read-only file that the package replaces makes the copy's update fail.
  install="$WORK/Quillmar Blocked"
  make_installation "$install"
  chmod a-w "$install/channels/shop.chn"
  runlog="$WORK/elevation.log"
  run_unattended silent /S "/LOG=$(win_path "$WORK")\\elevation.log" "/D=$(win_path "$install")"
  [ -z "$RUN_WINDOWS" ] || fail "a window was shown: $RUN_WINDOWS"
  cp "$runlog" "$ARTIFACTS/elevation-silent.log"
  texts=$(tr -d '\r' <"$runlog" | cut -c26-)
  count() { grep -c -- "$1" <<<"$texts" || true; }
  [ "$(count ', started: ')" = 2 ] || { echo "$texts"; fail "the log does not show two processes"; }
  [ "$(count 'Starting an elevated copy: .* --elevated-copy /D=')" = 1 ] ||
    { echo "$texts"; fail "the first copy did not start exactly one elevated copy"; }
  [ "$(count 'This is the elevated copy; it starts no other')" = 1 ] ||
    { echo "$texts"; fail "the elevated copy does not say so"; }
  # Two outcomes: the copy's, then the first's, which must be the same code.
  copy_code=$(grep '^Outcome: exit code ' <<<"$texts" | sed -n '1s/^Outcome: exit code \([0-9]*\),.*/\1/p')
  [ -n "$copy_code" ] && [ "$copy_code" != 0 ] ||
    { echo "$texts"; fail "the elevated copy's update did not fail as it should"; }
  [ "$RUN_CODE" = "$copy_code" ] ||
    fail "the first copy ended with $RUN_CODE, the elevated copy with $copy_code"
  grep -q "^The elevated copy ended with exit code $copy_code\$" <<<"$texts" ||
    { echo "$texts"; fail "the first copy does not log the copy's exit code"; }
  [ "$(cat "$install/channels/shop.chn")" = "$(printf 'old channel\r\n')" ] ||
    fail "the read-only file was changed"
  log "silent: the elevated copy's exit code $copy_code came back through the first copy"
fi

# With the dialog: the folder given, the first copy hands over at once.
install="$WORK/Quillmar Site"
make_installation "$install"
cp -a "$install" "$WORK/before"
log "starting $(basename "$UPDATER") /D=... with elevation needed"
wine "$UPDATER" "/D=$(win_path "$install")" >"$WORK/dialog.out" 2>&1 &
UPDATER_PID=$!
wait_until 60 "the elevated copy's update to finish" \
  eval '[ "$(text_of 1002)" = Exit ] && visible 1002 && status_is "Update proces ready!"'
WID=$(xdotool search --onlyvisible --name "^${TITLE}\$" | awk "NR == 1")
shot elevated-copy
[ -z "$(xdotool search --onlyvisible --pid "$UPDATER_PID" 2>/dev/null)" ] ||
  fail "the first copy's dialog is still shown beside the elevated copy's"
[ "$(ctl --list | awk -F'\t' -v t="$TITLE" '$10 == t' | wc -l)" = 1 ] ||
  fail "not exactly one dialog is shown"
click 1002
wait_code 20
[ "$CODE" = 0 ] || fail "the first copy ended with exit code $CODE"
wait_for_script "$install"
expect_updated "$WORK/before" "$install" driver/installer-ran.txt
log "dialog: the elevated copy updated; its Exit ended the first copy with exit code 0"
