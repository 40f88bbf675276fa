#!/bin/bash
# The Linux updater on a real terminal (tmux): once a failed update has
# ended, the screen still holds the whole result (the summary with what
# became of the installation, the recovery line) and the failures below it.
#   terminal_screen.sh STUB PACK EXAMPLES
set -euo pipefail
stub=$1 pack=$2 examples=$3
if ! command -v tmux >/dev/null || ! command -v python3 >/dev/null; then
  echo "SKIP: tmux and python3 are needed" >&2
  exit 77
fi
work=$(mktemp -d)
session="quill-screen-$$"
cleanup() {
  tmux kill-session -t "$session" 2>/dev/null || true
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$pack" build "$examples/quillmar-5.2" --settings "$examples/quillmar-5.2.toml" --stub "$stub" \
  -o "$work/updater" >/dev/null
sh "$examples/make-sample-installation.sh" "$work/install" >/dev/null
chmod a-w "$work/install/channels/web-shop.chn"
# What an update killed just after writing its journal leaves: the marked
# staging folder and a journal of no steps without its commit record.
mkdir "$work/install/TempUpdate"
python3 - "$work/install/TempUpdate" <<'PY'
import struct, sys, zlib
folder = sys.argv[1]
with open(folder + "/StagingFolder.mark", "w", newline="\n") as mark:
    mark.write("This folder belongs to the Quillmar updater, which removes it when it is done.\n")
body = b"\x01QUILLJNL" + struct.pack("<IQ", 1, 0)
with open(folder + "/Update.journal", "wb") as journal:
    journal.write(struct.pack("<II", len(body), zlib.crc32(body)) + body)
PY

tmux new-session -d -s "$session" -x 80 -y 24 \
  "'$work/updater' --path '$work/install'; echo \"EXIT=\$?\"; sleep 60"
screen=""
for _ in $(seq 1 150); do
  screen=$(tmux capture-pane -t "$session" -p)
  grep -q '^EXIT=' <<<"$screen" && break
  sleep 0.2
done
echo "$screen"
status=0
for line in "Update failed: 1 file is read-only; nothing was changed" \
  "An interrupted earlier update was undone first." "The update did not succeed:" \
  "web-shop.chn" "EXIT=7"; do
  if ! grep -qF "$line" <<<"$screen"; then
    echo "FAIL: the final screen lacks '$line'" >&2
    status=1
  fi
done
exit $status
