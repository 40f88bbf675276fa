#!/bin/bash
# The Linux rows of bench/peers/run.sh: linux_rows.sh DATA ROUNDS.
set -euo pipefail
data=$1
rounds=$2
source "$(dirname "$0")/measure.sh"
work="$data/work"
mkdir -p "$work"

# With OVER set, each side first puts the same tree in place untimed, and the
# timed run replaces every file of that earlier install.
OVER=""

# The updater ends once it has shown its result, and a process of its own
# frees the staging folder it retired (TempUpdate.retired-*) after that:
# freed DIR waits for that (ten minutes at most), so that no run shares the
# disk with it.
freed() {
  local tries=0
  while compgen -G "$1/TempUpdate.retired-*" >/dev/null && ((tries++ < 12000)); do sleep 0.05; done
}

run_ours() {
  rm -rf "$work/ours" && mkdir "$work/ours"
  [ -z "$OVER" ] || "$dir/quillmar-update" --path "$work/ours" --yes >/dev/null
  freed "$work/ours"
  sync
  measure "$1" "$dir/quillmar-update" --path "$work/ours" --yes
  freed "$work/ours"
}
run_tar() {
  rm -rf "$work/tar" && mkdir "$work/tar"
  [ -z "$OVER" ] || tar -xzf "$dir/content.tar.gz" -C "$work/tar"
  sync
  measure "$1" tar -xzf "$dir/content.tar.gz" -C "$work/tar"
}
run_tarsync() {
  rm -rf "$work/tar" && mkdir "$work/tar"
  [ -z "$OVER" ] || tar -xzf "$dir/content.tar.gz" -C "$work/tar"
  sync
  measure "$1" sh -c 'tar -xzf "$1" -C "$2" && sync -f "$2"' sh "$dir/content.tar.gz" "$work/tar"
}
run_dpkg() {
  # A root of its own, with the empty database dpkg needs.
  rm -rf "$work/dpkg"
  mkdir -p "$work/dpkg/var/lib/dpkg/info" "$work/dpkg/var/lib/dpkg/updates"
  touch "$work/dpkg/var/lib/dpkg/status" "$work/dpkg/var/lib/dpkg/available"
  local install=(dpkg --root="$work/dpkg" --log=/dev/null --force-script-chrootless -i "$dir/bench.deb")
  [ -z "$OVER" ] || "${install[@]}" >/dev/null
  sync
  measure "$1" "${install[@]}"
}

printf '%-30s %15s %15s %15s %15s %6s %6s %6s  %s\n' "Linux: seconds, peak MB" "ours" "tar -xzf" \
  "tar+sync -f" "dpkg -i" "/tar" "/sync" "/dpkg" "load before"
for kind in large small; do
  dir="$data/$kind"
  OVER=""
  rows "$kind, fresh" "$rounds" ours tar tarsync dpkg
  OVER=1
  rows "$kind, over the previous" "$rounds" ours tar tarsync dpkg
done
rm -rf "$work"
