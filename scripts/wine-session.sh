#!/bin/bash
# wine-session.sh BUILD_DIR COMMAND [ARGS...]
#
# Runs COMMAND (typically ctest) inside a headless Wine session of its own:
# a private 64-bit prefix in BUILD_DIR/wine, a private Xvfb display, one
# persistent wineserver, and an unprivileged user when started as root (root
# ignores permission bits, so read-only files would not behave as on Windows).
# Everything it starts is stopped again by PID when COMMAND ends.
#
# Extra drive letters: QUILL_WINE_DRIVES="m:=/some/folder:hd n:=/other:cdrom"
# maps each letter to a folder with a drive type before the server starts;
# the letters hold for that session only.
set -euo pipefail

build=$(cd "$1" && pwd)
shift
state="$build/wine"
mkdir -p "$state/home"

run_as=()
if [ "$(id -u)" = 0 ]; then
  # 65534 is "nobody" on Debian. The build folder must be its own so that the
  # tests can write there and Wine accepts the prefix as the user's.
  chown -R 65534:65534 "$build"
  run_as=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
  if ! "${run_as[@]}" test -w "$build" -a -x "$build"; then
    echo "wine-session: user 65534 cannot reach $build; every folder above it must be searchable by others" >&2
    exit 2
  fi
fi

export WINEPREFIX="$state/prefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko prompts; a crashing program fails at once instead of
# waiting for the debugger.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export HOME="$state/home"
export QUILL_WINE_SESSION=1

xvfb_pid=""
command_pid=""
cleanup() {
  # The command first (when the session itself is being stopped), then every
  # Wine process of this prefix, then the display.
  if [ -n "$command_pid" ]; then kill "$command_pid" 2>/dev/null || true; fi
  "${run_as[@]}" env WINEPREFIX="$WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
# Stopped from outside (Ctrl-C, a CI timeout): leave through the EXIT trap,
# so that nothing of the session is left running.
trap 'exit 130' INT
trap 'exit 143' TERM

# A display of our own: Xvfb picks a free number and writes it to a file.
display_file="$state/display"
rm -f "$display_file"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -ac 5>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
[ -s "$display_file" ] || { echo "wine-session: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$display_file")"

in_session() { "${run_as[@]}" env HOME="$HOME" WINEPREFIX="$WINEPREFIX" WINEARCH="$WINEARCH" \
  WINEDEBUG="$WINEDEBUG" WINEDLLOVERRIDES="$WINEDLLOVERRIDES" DISPLAY="$DISPLAY" \
  QUILL_WINE_SESSION=1 QUILL_WINE_DRIVES="${QUILL_WINE_DRIVES:-}" "$@"; }

# The prefix counts as made only once all of it is done: a session stopped
# half way through leaves no prefix that later sessions would take as ready.
if [ ! -f "$state/prefix-ready" ]; then
  in_session wineboot -i </dev/null >/dev/null 2>&1
  in_session wineserver -w
  # Without a window manager Wine stalls about 2 s whenever a window is
  # hidden; unmanaged windows do not.
  cat > "$state/x11.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"
REG
  in_session wine regedit /S "$state/x11.reg" </dev/null >/dev/null 2>&1
  in_session wineserver -w
  touch "$state/prefix-ready"
fi

# Extra drive letters last only for the session that asked for them: those a
# previous session mapped are taken away again, so that every session sees
# just C: and Z: plus its own QUILL_WINE_DRIVES.
mapped_file="$state/drives-mapped"
previous=""
[ -f "$mapped_file" ] && previous=$(cat "$mapped_file")
if [ -n "$previous" ] || [ -n "${QUILL_WINE_DRIVES:-}" ]; then
  printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Drives]\n' > "$state/drives.reg"
  for letter in $previous; do
    rm -f "$WINEPREFIX/dosdevices/$letter"
    printf '"%s"=-\n' "$letter" >> "$state/drives.reg"
    # C: and Z: belong to every prefix; a session that remapped them hands
    # them back as a new prefix has them.
    case "$letter" in
      c:) ln -sfn ../drive_c "$WINEPREFIX/dosdevices/c:" ;;
      z:) ln -sfn / "$WINEPREFIX/dosdevices/z:" ;;
    esac
  done
  : > "$mapped_file"
  for mapping in ${QUILL_WINE_DRIVES:-}; do
    letter=${mapping%%=*}
    rest=${mapping#*=}
    folder=${rest%:*}
    type=${rest##*:}
    ln -sfn "$folder" "$WINEPREFIX/dosdevices/$letter"
    printf '"%s"="%s"\n' "$letter" "$type" >> "$state/drives.reg"
    echo "$letter" >> "$mapped_file"
  done
  in_session wine regedit /S "$state/drives.reg" </dev/null >/dev/null 2>&1
  # Drive types are read when the server starts.
  in_session wineserver -k >/dev/null 2>&1 || true
  in_session wineserver -w || true
fi

# One persistent server, and services started now, so that no test's output
# pipe is held open by a service that its own Wine process started.
# The server outlives this script's commands: it must not hold the caller's
# output open (a pipe into tee or CI would otherwise never end).
in_session wineserver -p </dev/null >/dev/null 2>&1
in_session wine wineboot </dev/null >/dev/null 2>&1

# In the background and waited for, so that a signal reaches the traps at
# once instead of after the command has finished.
status=0
in_session "$@" <&0 &
command_pid=$!
wait "$command_pid" || status=$?
command_pid=""
exit $status
