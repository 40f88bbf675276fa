#!/bin/bash
# Path entry with validation: Next stays disabled until the typed text names
# an installation of the required version, becomes enabled with the last
# character, then the update runs to "Update proces ready!" with Cancel gone
# (and a slow release of Next is not taken for Exit);
# Exit ends the program after the driver script has been started, and the
# installation holds exactly the expected files.
SCENARIO=path-entry
source "$(dirname "$0")/gui_lib.sh"

install="$WORK/Quillmar Site"
make_installation "$install"
cp -a "$install" "$WORK/before"

gui_start "$PATH_UPDATER" "Quillmar Path Test"
wait_until 15 "path entry" status_is "Select the Update Path"
expect_shown 1002 1006 1007 2
expect_hidden 1005 1008 1010
enabled 1002 && fail "Next is enabled before a folder is given"
shot empty; log "state: empty"

target=$(win_path "$install")
type_into 1006 "${target%?}"
read_dialog || fail "the dialog is gone"
enabled 1002 && fail "Next is enabled for '${target%?}', which is no installation"

# The last character makes the text the installation's folder.
append_to 1006 "${target: -1}"
wait_until 5 "Next enabled for the installation" enabled 1002
shot valid; log "state: valid"

# Next is held down until the update has finished: the button has come back
# as Exit under the pointer by then, and the release must not count as Exit.
hold 1002 6
wait_until 60 "the update to finish" status_starts "Update"
status_is "Update proces ready!" || fail "the update ended with '$(text_of 1003)'"
expect_hidden 2 1005 1006 1007 1008 1010
expect_shown 1002
[ "$(text_of 1002)" = "Exit" ] || fail "the button reads '$(text_of 1002)', not Exit"
shot finished; log "state: finished"

click 1002
wait_exit 15
log "Exit ended the program"
# The driver script is started by the update worker, which Exit waits for;
# cmd.exe may take a moment to run it.
wait_for_script "$install"
expect_updated "$WORK/before" "$install" driver/installer-ran.txt
