#!/bin/bash
# The stamped sample updater (QuillmarUpdater-sample.exe, the sample update of
# examples/) finds the sample installation on drive M: and updates it without
# a click: the removal list, the "root" folder, Screens files placed by their
# folders' bracket tags, and nothing left of the staging folder.
SCENARIO=sample
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/sample_steps.sh"
require_scan_drives

update_sample "$SAMPLE_UPDATER"
