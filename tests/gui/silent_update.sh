#!/bin/bash
# Silent mode: /S /D=DIR updates an installation (a folder with spaces)
# with exit code 0 and no window ever mapped on the screen, and writes its
# log to %TEMP%, whose path the summary line on standard output gives. A dry
# run lists the plan in the log and changes nothing. The runs that end
# without an update end with their own exit codes, silently too: a damaged
# package, a folder of another version, a missing folder, no folder where
# the package needs one, a bad command line (no message box). --help prints
# the exit codes. An update leaves its old versions to a process of its own
# to free, and ends first. Last, the same program without /S maps its
# dialog, which shows that the watch would have seen a window, and Cancel
# gives "cancelled".
SCENARIO=silent
source "$(dirname "$0")/gui_lib.sh"

UPDATER=$PATH_UPDATER
install="$WORK/Quillmar Site"
older="$WORK/Quillmar 4"
make_installation "$install"
spare="$WORK/Quillmar Spare"
make_installation "$older" 11
make_installation "$spare"
cp -a "$install" "$WORK/before"
cp -a "$older" "$WORK/older-before"
cp -a "$spare" "$WORK/spare-before"

watch_windows

# A dry run first: the plan in the log, nothing changed.
run_unattended dry-run /S --dry-run "/LOG=$(win_path "$WORK")\\dry-run.log" "/D=$(win_path "$install")"
expect_run 0
log_line "$WORK/dry-run.log" "Would replace $(win_path "$install")\\channels\\shop.chn ("
log_line "$WORK/dry-run.log" "Would remove $(win_path "$install")\\old.dll ("
log_line "$WORK/dry-run.log" "Outcome: exit code 0, dry run"
# A dry run's staging folder is retired and freed by a process of the
# updater's own, which may still be at it when the updater ends.
wait_retired_freed "$install"
diff -r "$WORK/before" "$install" || fail "the dry run changed the installation"
log "dry run: the plan is in the log and nothing changed"

run_unattended update /S "/D=$(win_path "$install")"
expect_run 0
summary=$(head -n1 "$WORK/update.txt")
[[ "$summary" == "Quillmar Path Test: updated (exit code 0). Log: "* ]] ||
  fail "the summary line reads '$summary'"
log_file=$(winepath -u "${summary#*Log: }" 2>/dev/null)
[ -f "$log_file" ] || fail "no log at '${summary#*Log: }' ($log_file)"
log_line "$log_file" "Installation: $(win_path "$install")"
log_line "$log_file" "Outcome: exit code 0, updated"
cp "$log_file" "$ARTIFACTS/silent-update.log"
wait_for_script "$install"
expect_updated "$WORK/before" "$install" driver/installer-ran.txt

# Runs that change nothing, each with its code; the log is the given one.
runlog="$WORK/runs.log"
check_refusal() {
  local name=$1 code=$2 says=$3
  shift 3
  run_unattended "$name" /S "/LOG=$(win_path "$WORK")\\runs.log" "$@"
  expect_run "$code"
  log_line "$runlog" "$says"
  log_line "$runlog" "Outcome: exit code $code,"
  log "$name: exit code $code, no window"
}
check_refusal other-version 5 "is a Quillmar installation of version code 11; this update is for version code 12." \
  "/D=$(win_path "$older")"
check_refusal missing-folder 5 "There is no folder" "/D=$(win_path "$WORK")\\missing"
check_refusal no-folder 3 "This update needs the folder of the installation"

# A damaged package: the stored check value of the payload no longer fits.
UPDATER="$WORK/QuillmarUpdater-damaged.exe"
copy_with_payload "$UPDATER"
python3 - "$UPDATER" "$WORK/payload.gz" <<'PY' || fail "could not damage the payload"
import sys
exe = bytearray(open(sys.argv[1], "rb").read())
payload = open(sys.argv[2], "rb").read()
at = exe.find(payload)
assert at >= 0 and exe.find(payload, at + 1) < 0
exe[at + len(payload) - 8] ^= 0x5A
open(sys.argv[1], "wb").write(exe)
PY
check_refusal damaged-package 6 "Shown to the user: Update failed: the update package is damaged" \
  "/D=$(win_path "$spare")"
UPDATER=$PATH_UPDATER
diff -r "$WORK/older-before" "$older" || fail "a refused run changed an installation"
wait_retired_freed "$spare"
diff -r "$WORK/spare-before" "$spare" || fail "the damaged package changed the installation"

run_unattended bad-command-line /S --fast
expect_run 2
grep -q "unknown argument '--fast'" "$WORK/bad-command-line.txt" ||
  fail "the fault is not named: $(cat "$WORK/bad-command-line.txt")"
# A fault that stops the reading before /S is reached is silent all the same.
run_unattended bad-command-line-first --log= /S
expect_run 2

# The old versions go to a process of the updater's own: the updater ends
# while thousands of them are still to be freed, and they are gone soon
# after, with no window shown for that process either.
many="$WORK/Quillmar Many"
make_installation "$many"
cp -a "$many" "$WORK/many-before"
mkdir "$many/old"
for i in $(seq 1 4000); do printf 'old\r\n' >"$many/old/f$i.txt"; done
UPDATER="$WORK/QuillmarUpdater-many.exe"
{
  grep -v '^removal_list' "$PACKAGE_DIR/../path_test.toml"
  echo "removal_list = ['\\old.dll', '\\old\\*']"
} >"$WORK/many.toml"
"$HOST_PACK" build "$PACKAGE_DIR" --settings "$WORK/many.toml" --stub "$STUB" -o "$UPDATER" \
  >/dev/null || fail "could not stamp the updater that removes the folder old"
run_unattended many-old-versions /S "/D=$(win_path "$many")"
UPDATER=$PATH_UPDATER
expect_run 0
retired=$(compgen -G "$many/TempUpdate.retired-*" || true)
[ -n "$retired" ] || fail "the old versions were freed before the updater ended"
[ ! -e "$many/TempUpdate" ] || fail "the staging folder was not retired"
log "the updater ended with $(find "$retired" -type f | wc -l) files left to free"
wait_for_script "$many"
expect_updated "$WORK/many-before" "$many" driver/installer-ran.txt

run_unattended help --help
expect_run 0
for text in "/D=DIR" "--dry-run" "Exit codes" "  11  the folder needs administrator rights"; do
  grep -qF -- "$text" "$WORK/help.txt" || { cat "$WORK/help.txt"; fail "--help lacks '$text'"; }
done

[ "$(mapped_windows)" = 0 ] || { cat "$WORK/x-events.txt"; fail "a window was mapped"; }
log "no window was mapped in $(ls "$WORK"/*.txt | wc -l) runs"

# The control: the dialog is seen by the same watch; Cancel is "cancelled".
gui_start "$UPDATER" "Quillmar Path Test"
[ "$(mapped_windows)" != 0 ] || fail "the watch did not see the dialog being mapped"
click 2
wait_code 10
[ "$CODE" = 9 ] || fail "Cancel ended the dialog with exit code $CODE, not 9"
log "the dialog was seen; Cancel gave exit code 9"
