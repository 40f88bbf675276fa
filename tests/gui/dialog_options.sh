#!/bin/bash
# The dialog with a command line. /D=DIR --yes --log FILE: the dialog shows
# the update of that folder without a click and closes by itself with exit
# code 0, and the log tells the run. /D= with a folder of another version and
# no --yes: the dialog leaves the folder in the path field for the user, with
# Next disabled; Cancel ends it with exit code 9 (cancelled).
SCENARIO=dialog-options
source "$(dirname "$0")/gui_lib.sh"

install="$WORK/Quillmar Site"
older="$WORK/Quillmar 4"
make_installation "$install"
make_installation "$older" 11
cp -a "$install" "$WORK/before"
cp -a "$older" "$WORK/older-before"

TITLE="Quillmar Path Test"
log "starting $(basename "$PATH_UPDATER") /D=... --yes --log ..."
wine "$PATH_UPDATER" --yes --log "$(win_path "$WORK")\\dialog.log" "/D=$(win_path "$install")" \
  >"$WORK/yes.out" 2>&1 &
UPDATER_PID=$!
shown=""
deadline=$((SECONDS + 60))
while kill -0 "$UPDATER_PID" 2>/dev/null; do
  [ -n "$shown" ] || shown=$(xdotool search --onlyvisible --pid "$UPDATER_PID" 2>/dev/null || true)
  [ $SECONDS -lt $deadline ] || fail "the dialog did not close by itself"
  sleep 0.05
done
wait_code 5
[ -n "$shown" ] || fail "no dialog was shown"
[ "$CODE" = 0 ] || fail "exit code $CODE"
log_line "$WORK/dialog.log" "Installation: $(win_path "$install")"
log_line "$WORK/dialog.log" "Outcome: exit code 0, updated"
wait_for_script "$install"
expect_updated "$WORK/before" "$install" driver/installer-ran.txt
log "--yes: the dialog updated and closed by itself with exit code 0"

gui_start "$PATH_UPDATER" "$TITLE" "/D=$(win_path "$older")"
wait_until 15 "the folder in the path field" eval \
  '[ "$(text_of 1006)" = "$(win_path "$older")" ] && status_is "Select the Update Path"'
enabled 1002 && fail "Next is enabled for a folder of another version"
shot refused
click 2
wait_code 10
[ "$CODE" = 9 ] || fail "Cancel ended the dialog with exit code $CODE, not 9"
diff -r "$WORK/older-before" "$older" || fail "the installation of another version was changed"
log "a refused folder stays in the path field; Cancel gave exit code 9"
