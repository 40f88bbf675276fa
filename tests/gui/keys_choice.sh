#!/bin/bash
# The keyboard in the choice of installations: the arrow keys choose, and
# Enter goes on with the one chosen, which alone is updated.
SCENARIO=keys-choice
source "$(dirname "$0")/gui_lib.sh"
require_scan_drives

make_installation "$DRIVE_M/site"
make_installation "$DRIVE_M/site/branch"
cp -a "$DRIVE_M/site" "$WORK/before"
cp -a "$DRIVE_M/site/branch" "$WORK/before-branch"

gui_start "$SCAN_UPDATER" "Quillmar Scan Test"
wait_until 120 "the choice of installations" status_is \
  "Please select the Quillmar installation to update:"
# Enter before anything is chosen goes nowhere.
click 1005
xdotool key Return
sleep 1
read_dialog || fail "Enter without a choice ended the program"
visible 1005 || fail "Enter without a choice left the choice"

# Down twice: the second item, the inner installation.
for attempt in 1 2 3; do
  click 1005
  xdotool key Down Down
  sleep 0.3
  read_dialog || fail "the dialog is gone"
  [ "$(text_of 1005)" = 'M:\site\branch' ] && break
done
[ "$(text_of 1005)" = 'M:\site\branch' ] || fail "could not choose the second item"
shot chosen; log "state: chosen"
xdotool key Return
wait_until 60 "the update to finish" eval '[ "$(text_of 1002)" = Exit ] && visible 1002'
status_is "Update proces ready!" || fail "the update ended with '$(text_of 1003)'"
shot finished
expect_updated "$WORK/before-branch" "$DRIVE_M/site/branch"
# The outer installation is untouched.
cmp -s "$WORK/before/channels/shop.chn" "$DRIVE_M/site/channels/shop.chn" ||
  fail "the installation that was not chosen was changed"
[ -e "$DRIVE_M/site/old.dll" ] || fail "the installation that was not chosen lost old.dll"
click 1002
wait_exit 15
