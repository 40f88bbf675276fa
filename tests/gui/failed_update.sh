#!/bin/bash
# A failed update: a read-only file of the installation that the package
# replaces makes the update end with its failure text, never "Update proces
# ready!", and the file keeps its old content. An interrupted earlier update
# is found and undone first, so the result runs to several lines: the
# summary, the first blocking file, where the log is and the recovery line
# must all be there and fit (the screenshot shows them).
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
# What an update killed just after writing its journal leaves: the marked
# staging folder and a journal of no steps without its commit record.
mkdir -p "$install/TempUpdate"
python3 - "$install/TempUpdate" <<'PY'
import struct, sys, zlib
folder = sys.argv[1]
with open(folder + "/StagingFolder.mark", "w", newline="\n") as mark:
    mark.write("This folder belongs to the Quillmar updater, which removes it when it is done.\n")
body = b"\x01QUILLJNL" + struct.pack("<IQ", 1, 0)
with open(folder + "/Update.journal", "wb") as journal:
    journal.write(struct.pack("<II", len(body), zlib.crc32(body)) + body)
PY

gui_start "$PATH_UPDATER" "Quillmar Path Test"
wait_until 15 "path entry" status_is "Select the Update Path"
type_into 1006 "$(win_path "$install")"
wait_until 5 "Next enabled for the installation" enabled 1002
click 1002
wait_until 60 "the update to finish" eval '[ "$(text_of 1002)" = Exit ] && visible 1002'
shot failed; log "state: failed"
status_starts "Update failed" || fail "the status line reads '$(text_of 1003)'"
expect_hidden 2 1008 1010
status=$(text_of 1003)
for part in "1 file is read-only; nothing was changed" "First blocking item: " "shop.chn" \
  "Log: " "An interrupted earlier update was undone first."; do
  [[ "$status" == *"$part"* ]] || fail "the result lacks '$part': '$status'"
done
# The status text has the room down to the buttons, and Exit stays below it.
status_bottom=$(field 1003 9)
exit_top=$(field 1002 7)
[ "$status_bottom" -le "$exit_top" ] || fail "the status text runs into the buttons"
[ $((status_bottom - $(field 1003 7))) -ge 60 ] ||
  fail "the status text is only $((status_bottom - $(field 1003 7))) pixels high"

[ "$(cat "$install/channels/shop.chn")" = "$(printf 'old channel\r\n')" ] ||
  fail "the file that could not be replaced was changed"
click 1002
wait_exit 15
