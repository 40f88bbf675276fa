#!/bin/bash
# A scan that finds exactly one installation, on drive M:, updates it
# without a click.
SCENARIO=scan-one
source "$(dirname "$0")/gui_lib.sh"
require_scan_drives

make_installation "$DRIVE_M/apps/site1"
mkdir -p "$WORK" && cp -a "$DRIVE_M/apps/site1" "$WORK/before"

gui_start "$SCAN_UPDATER" "Quillmar Scan Test"
wait_until 120 "the update to finish" eval '[ "$(text_of 1002)" = Exit ] && visible 1002'
shot finished
status_is "Update proces ready!" || fail "the update ended with '$(text_of 1003)'"
expect_hidden 2 1005 1006 1007 1008 1010
expect_updated "$WORK/before" "$DRIVE_M/apps/site1"
click 1002
wait_exit 15
