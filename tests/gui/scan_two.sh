#!/bin/bash
# A scan that finds two installations, one inside the other (the inner one is
# found first, the sorted list shows it second): the combo box offers both,
# and the first item updates its own folder, the outer one, and nothing else.
SCENARIO=scan-two
source "$(dirname "$0")/gui_lib.sh"
require_scan_drives

make_installation "$DRIVE_M/site"
make_installation "$DRIVE_M/site/branch"
cp -a "$DRIVE_M/site" "$WORK/before"

gui_start "$SCAN_UPDATER" "Quillmar Scan Test"
wait_until 120 "the choice of installations" status_is \
  "Please select the Quillmar installation to update:"
expect_shown 1005 1002 2
expect_hidden 1006 1007 1008 1010
[ "$(field 1005 11)" = 'items=M:\site|M:\site\branch' ] || fail "combo box holds $(field 1005 11)"
[ -z "$(text_of 1005)" ] || fail "an item is selected before the user chose one"
shot choose

# Down in the combo box selects the first item.
for attempt in 1 2 3; do
  click 1005
  xdotool key Down
  sleep 0.3
  read_dialog || fail "the dialog is gone"
  [ "$(text_of 1005)" = 'M:\site' ] && break
done
[ "$(text_of 1005)" = 'M:\site' ] || fail "could not select the first item"
shot chosen

click 1002
wait_until 60 "the update to finish" eval '[ "$(text_of 1002)" = Exit ] && visible 1002'
status_is "Update proces ready!" || fail "the update ended with '$(text_of 1003)'"
shot finished
# The inner installation lies inside the outer one and must be untouched.
expect_updated "$WORK/before" "$DRIVE_M/site"
click 1002
wait_exit 15
