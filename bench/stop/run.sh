#!/bin/bash
# How quickly the Linux updater stops when the user presses Ctrl-C while it
# stages a large package of small files, and how long freeing what it staged
# takes against `rm -rf` of the same tree. Prints one table:
#
# - stop during staging: SIGINT once the staged tree holds 20,000 files: the
#   seconds from the signal to the result the user is shown ("Update
#   cancelled; nothing was changed"), the seconds from there to the
#   program's end, the seconds from there until the staging folder it
#   retired is freed (by a process of its own, which nobody waits for), and
#   the files staged by the time the staging stopped;
# - stop at the end of staging: the same with SIGINT as phase 6 begins (the
#   whole package staged);
# - rm -rf of a copy of the whole tree, to set the freeing against.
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
data="$(cd "$build" && pwd)/bench-stop-data"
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

# stop_run WHEN: one update, stopped when WHEN says; prints the seconds from
# the signal to the shown result, the seconds from there to the program's
# end, the seconds from there until the retired staging folder is freed, and
# the files staged when the signal came.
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
  local start seen
  start=$(now)
  kill -INT "$pid"
  # The worker has ended its update (the result is shown) once the log
  # closes phase 8; what follows is freeing the staging folder.
  while ! grep -q "Phase 8 took" "$log" 2>/dev/null && kill -0 "$pid" 2>/dev/null; do
    sleep 0.02
  done
  seen=$(now)
  wait "$pid" || true
  local ended gone tries=0
  ended=$(now)
  while compgen -G "$install/TempUpdate*" >/dev/null && ((tries++ < 30000)); do sleep 0.02; done
  gone=$(now)
  [ "$when" = staging ] || count=$files
  echo "$(echo "$seen - $start" | bc) $(echo "$ended - $seen" | bc) $(echo "$gone - $ended" | bc) $count"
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
printf '%-30s %12s %12s %12s %8s\n' "" "to result s" "to the end s" "freed after s" "staged"
for row in "stop during staging:staging" "stop at the end of staging:end"; do
  file="$data/${row#*:}.txt"
  printf '%-30s %12s %12s %12s %8s\n' "${row%:*}" "$(median 1 "$file")" "$(median 2 "$file")" \
    "$(median 3 "$file")" "$(median 4 "$file")"
done
printf '%-30s %12s %12s %12s %8s\n' "rm -rf of the whole tree" "" "" "$(median 1 "$data/rm.txt")" \
  "$files"
