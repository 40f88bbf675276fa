# Shared steps of the end-to-end scenarios: start the updater under Wine,
# find its dialog, read its controls with ctlinfo.exe, click and type with
# xdotool, take screenshots. Sourced by the scenario scripts, which run inside
# scripts/wine-session.sh (DISPLAY and WINEPREFIX are set there).
#
# The scenario script sets, before sourcing:
#   CTLINFO    ctlinfo.exe
#   ARTIFACTS  folder for the screenshots
#   WORK       a scratch folder of the scenario's own (emptied here)
# and calls gui_start with the updater and the dialog's caption.

set -euo pipefail
# A step of the scenario that fails without saying why still names itself.
trap 'log "FAIL: line $LINENO: $BASH_COMMAND exited with $?"' ERR

if [ -z "${DISPLAY:-}" ] || [ -z "${WINEPREFIX:-}" ]; then
  echo "SKIP: no Wine session (run through scripts/wine-session.sh)" >&2
  exit 77
fi

mkdir -p "$ARTIFACTS"
rm -f "$ARTIFACTS/${SCENARIO}"-*.png
rm -rf "$WORK"
mkdir -p "$WORK"

UPDATER_PID=""
XEV_PID=""
TITLE=""
WID=""
DLG=""

log() { echo "[$(date +%H:%M:%S)] $*"; }

fail() {
  log "FAIL: $*"
  if [ -n "$UPDATER_PID" ] && ! kill -0 "$UPDATER_PID" 2>/dev/null; then
    local code=0
    wait "$UPDATER_PID" 2>/dev/null || code=$?
    log "the updater is no longer running (exit code $code)"
    UPDATER_PID=""
  fi
  shot "failure" || true
  if [ -n "$DLG" ]; then
    echo "--- dialog as last read:"
    echo "$DLG"
  fi
  exit 1
}

# Stops a still running updater and window watch of this scenario, by their
# PIDs only.
gui_cleanup() {
  if [ -n "$UPDATER_PID" ] && kill -0 "$UPDATER_PID" 2>/dev/null; then
    kill "$UPDATER_PID" 2>/dev/null || true
    wait "$UPDATER_PID" 2>/dev/null || true
  fi
  if [ -n "$XEV_PID" ]; then
    kill "$XEV_PID" 2>/dev/null || true
    wait "$XEV_PID" 2>/dev/null || true
  fi
}
trap gui_cleanup EXIT

ctl() { wine "$CTLINFO" "$@" 2>/dev/null | tr -d '\r'; }

# A Unix folder as Windows sees it through drive Z:.
win_path() { local p; p=$(cd "$1" && pwd); echo "Z:${p//\//\\}"; }

# shot NAME: a screenshot of the area that the visible windows cover (the
# dialog, and a message box where one is open), as an artifact.
shot() {
  local area
  area=$( (ctl --list 2>/dev/null || true) | awk -F'\t' '$4 == 1 {
      if (n == 0 || $6 < l) l = $6; if (n == 0 || $7 < t) t = $7;
      if (n == 0 || $8 > r) r = $8; if (n == 0 || $9 > b) b = $9; n++ }
    END { if (n > 0) { if (l < 0) l = 0; if (t < 0) t = 0;
      printf "%dx%d+%d+%d", r - l + 8, b - t + 8, l, t } }')
  if [ -n "$area" ]; then
    import -window root -crop "$area" +repage "$ARTIFACTS/${SCENARIO}-$1.png" 2>/dev/null || true
  else
    import -window root "$ARTIFACTS/${SCENARIO}-$1.png" 2>/dev/null || true
  fi
}

# Reads the dialog into DLG (lines of ctlinfo).
read_dialog() {
  DLG=$(ctl --unowned "$TITLE") || DLG=""
  [ -n "$DLG" ]
}

# field ID COLUMN: one column of a control's line (2 class, 3 style,
# 4 visible, 5 enabled, 6-9 rectangle, 10 text, 11 extra).
field() { awk -F'\t' -v id="$1" -v col="$2" '$1 == id { print $col; exit }' <<<"$DLG"; }
text_of() { field "$1" 10; }
visible() { [ "$(field "$1" 4)" = 1 ]; }
enabled() { [ "$(field "$1" 5)" = 1 ]; }

# wait_until SECONDS DESCRIPTION COMMAND...: rereads the dialog until COMMAND
# succeeds.
wait_until() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  while :; do
    if read_dialog && "$@"; then return 0; fi
    if [ -n "$UPDATER_PID" ] && ! kill -0 "$UPDATER_PID" 2>/dev/null; then
      fail "the updater ended while waiting for: $what"
    fi
    if [ $SECONDS -ge $deadline ]; then fail "timed out after ${seconds}s waiting for: $what"; fi
    sleep 0.3
  done
}

status_is() { [ "$(text_of 1003)" = "$1" ]; }
status_starts() { [[ "$(text_of 1003)" == "$1"* ]]; }

# gui_start EXE TITLE [ARGS...]: runs the updater and waits for its dialog.
gui_start() {
  local program=$1
  TITLE=$2
  shift 2
  log "starting $(basename "$program") $*"
  wine "$program" "$@" >"$WORK/updater.log" 2>&1 &
  UPDATER_PID=$!
  DLG=$(ctl --wait 30 --unowned "$TITLE") || fail "no dialog titled '$TITLE' appeared"
  WID=$(xdotool search --sync --onlyvisible --name "^${TITLE}\$" | awk "NR == 1")
  [ -n "$WID" ] || fail "xdotool does not see the dialog"
}

# Without a window manager the focus follows the pointer: make the dialog
# the foreground window and keep the pointer over it before any key.
focus_dialog() {
  xdotool windowfocus --sync "$WID" 2>/dev/null || true
}

center_of() {
  local id=$1 line
  line=$(awk -F'\t' -v id="$id" '$1 == id { print $6, $7, $8, $9; exit }' <<<"$DLG")
  [ -n "$line" ] || fail "no control $id"
  set -- $line
  echo $((($1 + $3) / 2)) $((($2 + $4) / 2))
}

# click ID: a left click in the middle of the dialog's control.
click() {
  read_dialog || fail "dialog gone before clicking $1"
  visible "$1" || fail "control $1 is not visible"
  local xy
  xy=$(center_of "$1")
  focus_dialog
  pointer_to $xy
  xdotool click 1
}

# hold ID SECONDS: presses the left button on the control and releases it
# SECONDS later, as a slow hand does.
hold() {
  read_dialog || fail "dialog gone before pressing $1"
  visible "$1" || fail "control $1 is not visible"
  local xy
  xy=$(center_of "$1")
  focus_dialog
  pointer_to $xy
  xdotool mousedown 1
  sleep "$2"
  xdotool mouseup 1
}

# pointer_to X Y: moves the pointer and waits until it is there. (xdotool's
# own --sync waits for a motion event, which never comes when the pointer is
# already in place.)
pointer_to() {
  local i
  xdotool mousemove "$1" "$2"
  for i in $(seq 1 50); do
    [ "$(xdotool getmouselocation 2>/dev/null | cut -d' ' -f1-2)" = "x:$1 y:$2" ] && return 0
    sleep 0.05
  done
  fail "the pointer did not reach $1,$2"
}

# click_owned_button WINDOW TEXT: clicks the button TEXT of the window titled
# WINDOW that the dialog owns (a message box, the folder picker), and waits
# until that window is gone.
click_owned_button() {
  local window=$1 text=$2 box line
  box=$(ctl --owned "$window") || fail "no window '$window' owned by the dialog"
  line=$(awk -F'\t' -v t="$text" '$2 == "Button" && $10 == t { print $6, $7, $8, $9; exit }' <<<"$box")
  [ -n "$line" ] || { echo "$box"; fail "window '$window' has no button '$text'"; }
  set -- $line
  pointer_to $((($1 + $3) / 2)) $((($2 + $4) / 2))
  xdotool click 1
  local deadline=$((SECONDS + 10))
  while ctl --owned "$window" >/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "window '$window' did not close"
    sleep 0.3
  done
}

# type_into ID TEXT: clicks into the edit control and types TEXT, then checks
# that the control holds it; keys that went astray are typed again.
type_into() {
  local id=$1 text=$2 attempt
  for attempt in 1 2 3; do
    click "$id"
    xdotool type --delay 25 "$text"
    sleep 0.3
    read_dialog || fail "dialog gone while typing"
    if [ "$(text_of "$id")" = "$text" ]; then return 0; fi
    log "typed text came out as '$(text_of "$id")'; typing again"
    # Clear the field: End, then enough BackSpaces.
    click "$id"
    xdotool key End
    xdotool key --delay 5 $(printf 'BackSpace %.0s' $(seq 1 $(($(text_of "$id" | wc -c) + 5))))
  done
  fail "could not type '$text' into control $id"
}

# append_to ID SUFFIX: types SUFFIX at the end of the edit control's text.
append_to() {
  local id=$1 suffix=$2 before attempt
  read_dialog || fail "dialog gone before typing"
  before=$(text_of "$id")
  for attempt in 1 2 3; do
    click "$id"
    xdotool key End
    xdotool type --delay 25 "$suffix"
    sleep 0.3
    read_dialog || fail "dialog gone while typing"
    [ "$(text_of "$id")" = "$before$suffix" ] && return 0
    log "typed text came out as '$(text_of "$id")'; typing again"
    type_into "$id" "$before"
  done
  fail "could not append '$suffix' to control $id"
}

# wait_code SECONDS: the updater must end within SECONDS; sets CODE to its
# exit code. wait_exit SECONDS does the same where the code does not matter.
wait_code() {
  local deadline=$((SECONDS + $1))
  while kill -0 "$UPDATER_PID" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "the updater did not end within $1 s"
    sleep 0.2
  done
  CODE=0
  wait "$UPDATER_PID" 2>/dev/null || CODE=$?
  UPDATER_PID=""
}
wait_exit() { wait_code "$1"; }

# wait_for_script INSTALL: waits a little for the trace of the driver script
# that the update started (cmd.exe may take a moment to run it). The file
# exists as soon as cmd.exe opens it for the redirect, before the text is in
# it, so the wait is for its text.
wait_for_script() {
  local i
  for i in $(seq 1 50); do
    grep -q ran "$1/driver/installer-ran.txt" 2>/dev/null && return 0
    sleep 0.2
  done
}

# The dialog's controls that must be hidden / shown, checked together so that
# one failure shows the whole state.
expect_hidden() {
  local id
  for id in "$@"; do
    visible "$id" && fail "control $id should be hidden"
  done
  return 0
}
expect_shown() {
  local id
  for id in "$@"; do
    visible "$id" || fail "control $id should be visible"
  done
}

# copy_with_payload COPY: copies the path test's updater to COPY and writes
# its compressed payload resource to $WORK/payload.gz, for a test that
# damages the payload where it lies in the copy.
copy_with_payload() {
  cp "$PATH_UPDATER" "$1"
  wrestool -x --raw --type=COMPRESSEDBINARY "$1" >"$WORK/payload.gz"
  [ -s "$WORK/payload.gz" ] || fail "no payload resource in $(basename "$PATH_UPDATER")"
}

# make_installation DIR [VERSION]: the marker files of an installation with
# the version code at byte 36 of the configuration header, plus the folders
# the drive scan looks for.
make_installation() {
  local dir=$1 version=${2:-12}
  mkdir -p "$dir/system" "$dir/data" "$dir/channels" "$dir/driver"
  printf 'old program\r\n' >"$dir/quillmar4.exe"
  {
    printf '%-36s' 'QUILLMAR CONFIGURATION'
    printf "\\$(printf '%03o' "$version")\\000\\000\\000"
  } >"$dir/system/system.configuration"
  printf 'database\r\n' >"$dir/data/Sorrelmead.mdb"
  printf 'old channel\r\n' >"$dir/channels/shop.chn"
  printf 'keep me\r\n' >"$dir/readme.txt"
  printf 'retired\r\n' >"$dir/old.dll"
  # The driver script leaves a trace when the updater launches it.
  printf '@echo off\r\necho ran> "%%~dp0installer-ran.txt"\r\n' >"$dir/driver/installer.bat"
}

# wait_retired_freed INSTALL: waits (up to a minute) until the staging
# folders that updaters retired in INSTALL are gone: the updater leaves them
# to a process of its own to free after it has ended.
wait_retired_freed() {
  local tries=0
  while compgen -G "$1/TempUpdate.retired-*" >/dev/null; do
    [ $tries -lt 1200 ] || fail "a retired staging folder is still in $1 after a minute"
    sleep 0.05
    tries=$((tries + 1))
  done
}

# expect_updated BEFORE INSTALL: the installation must hold exactly what it
# held before, minus the removed old.dll, plus every file of the package
# (PACKAGE_DIR), with the package's "root" folder landing in the installation
# folder itself, and nothing of the staging folder. EXTRA files may be named
# (relative paths) that the installation may hold besides, such as traces of
# the driver script; each must exist.
expect_updated() {
  local before=$1 install=$2
  shift 2
  wait_retired_freed "$install"
  local expected="$WORK/expected-$(basename "$install")"
  rm -rf "$expected"
  cp -a "$before" "$expected"
  rm -f "$expected/old.dll"
  (cd "$PACKAGE_DIR" && find . -type f ! -path './root/*' -print0) |
    while IFS= read -r -d '' file; do
      mkdir -p "$expected/$(dirname "$file")"
      cp "$PACKAGE_DIR/$file" "$expected/$file"
    done
  cp "$PACKAGE_DIR"/root/* "$expected/"
  local extra
  for extra in "$@"; do
    [ -f "$install/$extra" ] || fail "$extra is missing in $install"
    cp "$install/$extra" "$expected/$extra"
  done
  if ! diff -r "$expected" "$install" >"$WORK/tree.diff" 2>&1; then
    cat "$WORK/tree.diff"
    fail "the installation $install differs from the expected result"
  fi
  log "installation checked file by file: $(find "$install" -type f | wc -l) files as expected"
}

# The scan scenarios need drive M: mapped as a fixed drive to DRIVE_M, and
# drive Z: (all of /) not a fixed drive, or the scan would walk the whole
# Unix file system. scripts/wine-session.sh maps drives from QUILL_WINE_DRIVES
# when the session starts.
require_scan_drives() {
  local drives link
  drives=$(ctl --drives || true)
  link=$(readlink "$WINEPREFIX/dosdevices/m:" 2>/dev/null || true)
  if [ "$link" != "$DRIVE_M" ] || ! grep -q '^M: 3$' <<<"$drives" || grep -q '^Z: 3$' <<<"$drives"; then
    echo "SKIP: the drive scan needs QUILL_WINE_DRIVES=\"z:=/:network m:=$DRIVE_M:hd\"" \
      "for scripts/wine-session.sh (drives now: $(echo $drives), m: -> ${link:-none})" >&2
    exit 77
  fi
  find "$DRIVE_M" -mindepth 1 -maxdepth 1 -exec chmod -R u+w {} + -exec rm -rf {} +
}

# watch_windows: from now on, every window that the X server maps on the
# screen is recorded (xev on the root window's substructure), so that a test
# can tell that no window appeared at all, not only none at the moments it
# looked. mapped_windows counts them so far.
watch_windows() {
  xev -root -event substructure >"$WORK/x-events.txt" 2>&1 &
  XEV_PID=$!
  local i
  for i in $(seq 1 50); do
    [ -s "$WORK/x-events.txt" ] && break
    sleep 0.05
  done
  # xev prints a line when it has started listening; give it a moment more.
  sleep 0.3
}
mapped_windows() { grep -c '^MapNotify' "$WORK/x-events.txt" || true; }

# run_unattended NAME ARGS...: runs the updater $UPDATER with ARGS under
# Wine, without a dialog to drive, and waits for it to end. Its standard
# output and error go to $WORK/NAME.out. While it runs, the X server is
# asked every 50 ms for a visible window of the process. Sets RUN_CODE (the
# exit code) and RUN_WINDOWS (the windows seen, empty for none).
run_unattended() {
  local name=$1
  shift
  log "running $(basename "$UPDATER") $*"
  wine "$UPDATER" "$@" >"$WORK/$name.out" 2>&1 &
  UPDATER_PID=$!
  RUN_WINDOWS=""
  local deadline=$((SECONDS + 120)) seen
  while kill -0 "$UPDATER_PID" 2>/dev/null; do
    seen=$(xdotool search --onlyvisible --pid "$UPDATER_PID" 2>/dev/null || true)
    [ -n "$seen" ] && RUN_WINDOWS="$RUN_WINDOWS $seen"
    [ $SECONDS -lt $deadline ] || fail "the updater did not end within 120 s"
    sleep 0.05
  done
  RUN_CODE=0
  wait "$UPDATER_PID" || RUN_CODE=$?
  UPDATER_PID=""
  tr -d '\r' <"$WORK/$name.out" >"$WORK/$name.txt"
}

# expect_run CODE: the last run_unattended ended with CODE and showed no
# window.
expect_run() {
  [ "$RUN_CODE" = "$1" ] || { cat "$WORK/"*.txt; fail "exit code $RUN_CODE, expected $1"; }
  [ -z "$RUN_WINDOWS" ] || fail "a window was shown: $RUN_WINDOWS"
}

# log_line LOG TEXT: the log (a Unix path) has a line whose text, after its
# time, starts with TEXT.
log_line() {
  tr -d '\r' <"$1" | cut -c26- | grep -qF -- "$2" ||
    { cat "$1"; fail "the log has no line '$2'"; }
}
