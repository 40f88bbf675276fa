#!/bin/bash
# How quickly the Linux updater stops when the user presses Ctrl-C while it
# stages a large package of small files, and how long freeing what it staged
# takes against `rm -rf` of the same tree. Prints one table:
#
# - stop during staging: SIGINT once the staged tree holds STAGED files;
#   the seconds from the signal to the program's end, and how many files
#   were staged by then;
# - stop at the end of staging: SIGINT as phase 6 begins (the whole package
#   staged), the same seconds, and the seconds of the clean-up phase that the
#   log gives (freeing the staged tree);
# - rm -rf of a copy of the whole staged tree.
#
# Medians of ROUNDS runs. The package: FILES files of a few bytes in folders
# of 500.
#   bench/stop/run.sh [ROUNDS] [FILES]
# QUILL_BENCH_BUILD names a build folder that holds the stub and the packer
# already (build/linux); without it the bench preset is built.
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-3}
files=${2:-60000}
staged=20000

build=${QUILL_BENCH_BUILD:-}
if [ -z "$build" ]; then
  cmake --preset bench >/dev/null
  cmake --build --preset bench -j2 --target quillmar-updater-stub quillmar-pack >/dev/null
  build=build/bench
fi
stub="$build/app/terminal/stub/quillmar-updater"
pack="$build/tools/pack/quillmar-pack"
data="$(pwd)/$build/bench-stop-data"
rm -rf "$data"
mkdir -p "$data/content"

python3 - "$data/content" "$files" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    folder = os.path.join(root, "F%03d" % (i // 500))
    if i % 500 == 0:
        os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%05d.txt" % i), "w") as f:
        f.write("file %d\n" % i)
PY
cat >"$data/settings.toml" <<'TOML'
title = "Stop benchmark"
author = "bench"
identifier = 1
required_version = 12
scan_drives = false
validate_path = false
TOML
"$pack" build "$data/content" --settings "$data/settings.toml" --stub "$stub" \
  -o "$data/updater" >/dev/null

make_install() {
  rm -rf "$1"
  mkdir -p "$1/system" "$1/data"
  python3 -c 'import sys; open(sys.argv[1], "wb").write(b"Q" * 36 + bytes([12, 0, 0, 0]))' \
    "$1/system/system.configuration"
  echo db >"$1/data/Sorrelmead.mdb"
}

now() { date +%s.%N; }

# stop_run WHEN: one update, stopped when WHEN says; prints "seconds staged
# cleanup-seconds".
stop_run() {
  local when=$1 install="$data/install" log="$data/run.log"
  make_install "$install"
  rm -f "$log"
  "$data/updater" --path "$install" --yes --log "$log" >/dev/null 2>&1 &
  local pid=$! count=0
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$when" = staging ]; then
      count=$( (find "$install/TempUpdate/files" -type f 2>/dev/null || true) | wc -l)
      [ "$count" -ge "$staged" ] && break
    else
      grep -q "Phase 6:" "$log" 2>/dev/null && break
    fi
    sleep 0.05
  done
  local start
  start=$(now)
  kill -INT "$pid"
  wait "$pid" || true
  local seconds
  seconds=$(echo "$(now) - $start" | bc)
  [ "$when" = staging ] || count=$files
  local cleanup
  cleanup=$( (grep -o 'Phase 8 took [0-9.]*' "$log" || true) | grep -o '[0-9.]*$' | tail -1)
  echo "$seconds $count ${cleanup:-?}"
}

median() {  # median COLUMN FILE
  cut -d' ' -f"$1" "$2" | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

: >"$data/staging.txt"
: >"$data/end.txt"
: >"$data/rm.txt"
for _ in $(seq 1 "$rounds"); do
  stop_run staging >>"$data/staging.txt"
  stop_run end >>"$data/end.txt"
  rm -rf "$data/copy"
  cp -a "$data/content" "$data/copy"
  sync
  start=$(now)
  rm -rf "$data/copy"
  echo "$(echo "$(now) - $start" | bc)" >>"$data/rm.txt"
done

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-34s %10s %10s %12s\n' "" "seconds" "staged" "clean-up s"
printf '%-34s %10s %10s %12s\n' "stop during staging" "$(median 1 "$data/staging.txt")" \
  "$(median 2 "$data/staging.txt")" "$(median 3 "$data/staging.txt")"
printf '%-34s %10s %10s %12s\n' "stop at the end of staging" "$(median 1 "$data/end.txt")" \
  "$(median 2 "$data/end.txt")" "$(median 3 "$data/end.txt")"
printf '%-34s %10s %10s\n' "rm -rf of the whole tree" "$(median 1 "$data/rm.txt")" "$files"
