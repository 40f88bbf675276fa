#!/bin/bash
# A failed update: a read-only file of the installation that the package
# replaces makes the update end with its failure text, never "Update proces
# ready!", and the file keeps its old content.
SCENARIO=failed-update
source "$(dirname "$0")/gui_lib.sh"

if [ "$(id -u)" = 0 ]; then
  echo "SKIP: root ignores read-only folders; run in scripts/wine-session.sh, which drops root" >&2
  exit 77
fi

install="$WORK/install"
make_installation "$install"
chmod a-w "$install/channels/shop.chn"
trap 'chmod -R u+w "$WORK" 2>/dev/null; gui_cleanup' EXIT

gui_start "$PATH_UPDATER" "Quillmar Path Test"
wait_until 15 "path entry" status_is "Select the Update Path"
type_into 1006 "$(win_path "$install")"
wait_until 5 "Next enabled for the installation" enabled 1002
click 1002
wait_until 60 "the update to finish" eval '[ "$(text_of 1002)" = Exit ] && visible 1002'
shot failed; log "state: failed"
status_starts "Update failed" || fail "the status line reads '$(text_of 1003)'"
expect_hidden 2 1008 1010

[ "$(cat "$install/channels/shop.chn")" = "$(printf 'old channel\r\n')" ] ||
  fail "the file that could not be replaced was changed"
click 1002
wait_exit 15
