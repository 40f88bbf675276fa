#!/bin/bash
# The Windows rows of bench/peers/run.sh, run inside scripts/wine-session.sh:
# windows_rows.sh DATA ROUNDS.
set -euo pipefail
data=$1
rounds=$2
source "$(dirname "$0")/measure.sh"
work="$data/work"
mkdir -p "$work"

OVER=""
# Both programs get the folder as Wine shows it, on Z:.
windows_path() { echo "Z:${1//\//\\}"; }

# The updater ends once it has its result, and a process of its own frees
# the staging folder it retired (TempUpdate.retired-*) after that: freed DIR
# waits for that (ten minutes at most), so that no run shares the disk with
# it.
freed() {
  local tries=0
  while compgen -G "$1/TempUpdate.retired-*" >/dev/null && ((tries++ < 12000)); do sleep 0.05; done
}

run_ours() {
  rm -rf "$work/ours" && mkdir "$work/ours"
  local start=(wine "$data/$kind/QuillmarUpdate.exe" /S "/D=$(windows_path "$work/ours")")
  [ -z "$OVER" ] || "${start[@]}" >/dev/null
  freed "$work/ours"
  sync
  measure "$1" "${start[@]}"
  freed "$work/ours"
}
run_nsis() {
  rm -rf "$work/nsis" && mkdir "$work/nsis"
  local start=(wine "$data/$kind/installer.exe" /S "/D=$(windows_path "$work/nsis")")
  [ -z "$OVER" ] || "${start[@]}" >/dev/null
  sync
  measure "$1" "${start[@]}"
}

printf '%-30s %15s %15s %6s  %s\n' "Wine: seconds, peak MB" "ours" "NSIS zlib" "/NSIS" "load before"
for kind in large small; do
  OVER=""
  rows "$kind, fresh" "$rounds" ours nsis
  OVER=1
  rows "$kind, over the previous" "$rounds" ours nsis
done
rm -rf "$work"
