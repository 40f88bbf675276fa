#!/bin/bash
# A package whose first payload entry names another record and lacks the
# entry magic: the dialog shows "Error in extracting Files", then "Error in
# extracting Files 2", each in a message box that it owns, and ends with the
# damaged package's failure text, the installation as it was. A silent run
# shows no window and notes both messages in its log.
SCENARIO=damaged-entry
source "$(dirname "$0")/gui_lib.sh"

# The path test's updater with its payload's first entry header spoiled. The
# packer refuses to stamp such a package, so the compressed payload is
# replaced where it lies in a copy: the spoiled one, compressed again, is no
# longer than the original, and a comment in its gzip header makes up the
# difference, so that the resource keeps its size and holds one whole stream.
UPDATER="$WORK/QuillmarUpdater-damaged-entry.exe"
copy_with_payload "$UPDATER"
python3 - "$UPDATER" "$WORK/payload.gz" <<'PY' || fail "could not damage the payload"
import gzip, struct, sys
exe = bytearray(open(sys.argv[1], "rb").read())
original = open(sys.argv[2], "rb").read()
at = exe.find(original)
assert at >= 0 and exe.find(original, at + 1) < 0
payload = bytearray(gzip.decompress(original))
# The first entry's header: the magic, then the record's id.
struct.pack_into("<II", payload, 0, 0, 99)
spoiled = gzip.compress(bytes(payload), compresslevel=9, mtime=0)
missing = len(original) - len(spoiled)
assert missing >= 0, "the spoiled payload came out longer"
if missing > 0:
    # FCOMMENT: a zero-terminated comment follows the 10-byte header.
    spoiled = spoiled[:3] + bytes([spoiled[3] | 0x10]) + spoiled[4:10] + \
        b"x" * (missing - 1) + b"\0" + spoiled[10:]
exe[at:at + len(original)] = spoiled
open(sys.argv[1], "wb").write(exe)
PY

install="$WORK/install"
make_installation "$install"
cp -a "$install" "$WORK/before"

gui_start "$UPDATER" "Quillmar Path Test"
wait_until 15 "path entry" status_is "Select the Update Path"
type_into 1006 "$(win_path "$install")"
wait_until 5 "Next enabled for the installation" enabled 1002
click 1002
# box_text: the text of the message box the dialog owns, empty for none.
box_text() { ctl --owned "$TITLE" | awk -F'\t' '$2 == "Static" && $10 != "" { print $10; exit }'; }
# Each box in turn, acknowledged with OK; the second follows the first at
# once with the same title, so a box is gone when its text is.
for text in "Error in extracting Files" "Error in extracting Files 2"; do
  ctl --wait 60 --owned "$TITLE" >/dev/null || fail "no message box '$text' owned by the dialog"
  [ "$(box_text)" = "$text" ] || { ctl --owned "$TITLE"; fail "the message box does not read '$text'"; }
  shot "message-${#text}"
  line=$(ctl --owned "$TITLE" | awk -F'\t' '$2 == "Button" && $10 == "OK" { print $6, $7, $8, $9; exit }')
  [ -n "$line" ] || fail "the message box '$text' has no OK button"
  set -- $line
  pointer_to $((($1 + $3) / 2)) $((($2 + $4) / 2))
  xdotool click 1
  deadline=$((SECONDS + 10))
  while [ "$(box_text)" = "$text" ]; do
    [ $SECONDS -lt $deadline ] || fail "the message box '$text' did not close"
    sleep 0.3
  done
done
wait_until 30 "the failure text" \
  status_starts "Update failed: the update package is damaged; nothing was changed | Stopped at: extract "
shot failed
wait_retired_freed "$install"
diff -r "$WORK/before" "$install" || fail "the damaged package changed the installation"
click 1002
wait_exit 15

watch_windows
run_unattended silent /S "/LOG=$(win_path "$WORK")\\silent.log" "/D=$(win_path "$install")"
expect_run 6
log_line "$WORK/silent.log" "Message: Error in extracting Files"
log_line "$WORK/silent.log" "Message: Error in extracting Files 2"
log_line "$WORK/silent.log" "Shown to the user: Update failed: the update package is damaged"
wait_retired_freed "$install"
diff -r "$WORK/before" "$install" || fail "the silent run changed the installation"
[ "$(mapped_windows)" = 0 ] || { cat "$WORK/x-events.txt"; fail "a window was mapped"; }
