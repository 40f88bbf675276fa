#!/bin/bash
# A scan that finds no installation: the message box, then path entry, where
# the folder picker can be opened and cancelled.
SCENARIO=scan-none
source "$(dirname "$0")/gui_lib.sh"
require_scan_drives

# A folder that looks like an installation to the scan but is of another
# version: the scan must not offer it.
make_installation "$DRIVE_M/old" 11

gui_start "$SCAN_UPDATER" "Quillmar Scan Test"
box=$(ctl --wait 120 --owned "$TITLE") || fail "no message box after the scan"
grep -qF "No valid installation found during scan. Please give the path of your Quillmar installation" \
  <<<"$box" || { echo "$box"; fail "the message box has another text"; }
shot message-box
click_owned_button "$TITLE" OK

wait_until 10 "path entry" status_is "Select the Update Path"
expect_shown 1002 1006 1007 2
expect_hidden 1005 1008 1010
shot path-entry

# The folder picker belongs to the dialog; cancelling it leaves the path
# field as it was (empty) and Next disabled.
click 1007
ctl --wait 20 --owned "Browse for Folder" >/dev/null || fail "no folder picker owned by the dialog"
shot folder-picker
click_owned_button "Browse for Folder" Cancel
wait_until 5 "path entry after the picker" status_is "Select the Update Path"
[ -z "$(text_of 1006)" ] || fail "the path field reads '$(text_of 1006)' after a cancelled picker"
enabled 1002 && fail "Next is enabled without a folder"

click 2
wait_exit 10
