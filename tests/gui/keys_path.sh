#!/bin/bash
# The keyboard in path entry: Enter does nothing while the typed folder is
# refused (Next disabled), starts the update once it is accepted, and at the
# end is Exit. Escape during the run of the update is ignored.
SCENARIO=keys-path
source "$(dirname "$0")/gui_lib.sh"

install="$WORK/install"
make_installation "$install"
cp -a "$install" "$WORK/before"

gui_start "$PATH_UPDATER" "Quillmar Path Test"
wait_until 15 "path entry" status_is "Select the Update Path"
target=$(win_path "$install")
type_into 1006 "${target%?}"
xdotool key Return
sleep 1
read_dialog || fail "Enter with a refused folder ended the program"
status_is "Select the Update Path" || fail "Enter with a refused folder: '$(text_of 1003)'"
visible 1006 || fail "Enter with a refused folder left path entry"

append_to 1006 "${target: -1}"
wait_until 5 "Next enabled for the installation" enabled 1002
shot accepted; log "state: accepted"
# The focus is in the path field, where the folder was typed.
xdotool key Return
xdotool key Escape
wait_until 60 "the update to finish" eval '[ "$(text_of 1002)" = Exit ] && visible 1002'
status_is "Update proces ready!" || fail "the update ended with '$(text_of 1003)'"
shot finished; log "state: finished"

# The driver script's console took the focus while it ran; a click on the
# status text brings the dialog back, with Exit focused, as a person would.
click 1003
xdotool key Return
wait_code 15
[ "$CODE" = 0 ] || fail "Enter on Exit ended with exit code $CODE"
wait_for_script "$install"
expect_updated "$WORK/before" "$install" driver/installer-ran.txt
log "Enter started the update and Enter was Exit"
