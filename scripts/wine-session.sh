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
# maps each letter to a folder with a drive type before the server starts.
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
cleanup() {
  "${run_as[@]}" env WINEPREFIX="$WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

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

if [ ! -f "$WINEPREFIX/system.reg" ]; then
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
fi

if [ -n "${QUILL_WINE_DRIVES:-}" ]; then
  printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Drives]\n' > "$state/drives.reg"
  for spec in $QUILL_WINE_DRIVES; do
    letter=${spec%%=*}
    rest=${spec#*=}
    folder=${rest%:*}
    type=${rest##*:}
    ln -sfn "$folder" "$WINEPREFIX/dosdevices/$letter"
    printf '"%s"="%s"\n' "$letter" "$type" >> "$state/drives.reg"
  done
  in_session wine regedit /S "$state/drives.reg" </dev/null >/dev/null 2>&1
  # Drive types are read when the server starts.
  in_session wineserver -k >/dev/null 2>&1 || true
  in_session wineserver -w || true
fi

# One persistent server, and services started now, so that no test's output
# pipe is held open by a service that its own Wine process started.
in_session wineserver -p
in_session wine wineboot </dev/null >/dev/null 2>&1

status=0
in_session "$@" || status=$?
exit $status
