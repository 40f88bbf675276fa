#!/bin/bash
# The whole update, as a user runs it, against `tar -xzf` of the same content
# into an empty folder. Prints one table:
#
# - For the unpacking benchmark's two packages (about 300 MB in 2,000 files
#   with 6 large ones; about 50 MB in 20,000 files in 1,200 folders): the
#   stamped Linux updater, `quillmar-update --path INSTALL --yes` started as
#   a process that reads its package from its own file, into a fresh
#   installation, against tar. Medians of alternating runs: wall time and
#   CPU time (user + system) with their ratios side by side, and the peak
#   memory of each. On a shared machine the CPU time is the steadier figure.
# - Beside each row, tar followed by a flush of its file system (sync -f),
#   which is as durable as the updater's result: the updater reports
#   success only once its update is on the disk.
# - The small package over a previous install of it, like for like: the
#   updater over its own earlier update against tar over its own earlier
#   extraction.
# - The same updates in process (update_bench runs the worker as the wizard
#   does and times its phases), with the update over a previous install.
# - The updater's peak memory for a 300 MB and a 3 GB payload.
#
# The machine's load average is printed before each row and at the end.
# Generated data (about 8 GB with the 3 GB package) stays in build/bench.
#   bench/update/run.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-5}

build=build/bench  # the bench preset's folder
cmake --preset bench >/dev/null
cmake --build --preset bench -j2 \
  --target update_bench unpack_bench quillmar-updater-stub quillmar-pack >/dev/null
update_bench="$build/bench/update/update_bench"
unpack_bench="$build/bench/unpack/unpack_bench"
stub="$build/app/terminal/stub/quillmar-updater"
pack="$build/tools/pack/quillmar-pack"
data="$build/bench-update-data"
work="$data/work"
mkdir -p "$work"

package() {  # package NAME GENERATOR ARGS...
  local dir="$data/$1"
  shift
  if [ ! -f "$dir/payload.gz" ]; then
    rm -rf "$dir"
    "$@" "$dir" >/dev/null
  fi
  # The updater a vendor ships: the stub of this build with the package
  # stamped in, made afresh so that no older build is measured.
  "$pack" build --settings-bin "$dir/settings.bin" --table-gz "$dir/table.gz" \
    --payload-gz "$dir/payload.gz" --stub "$stub" -o "$dir/quillmar-update" >/dev/null
  echo "$dir"
}

large=$(package large bash -c '"$0" generate "$1" large' "$unpack_bench")
small=$(package small bash -c '"$0" generate "$1" small' "$unpack_bench")
mem300=$(package mem300 bash -c '"$0" generate "$1" 300' "$update_bench")
mem3000=$(package mem3000 bash -c '"$0" generate "$1" 3000' "$update_bench")
for dir in "$large" "$small"; do
  [ -f "$dir/content.tar.gz" ] || tar -czf "$dir/content.tar.gz" -C "$dir/content" .
done

load() { cut -d' ' -f1-3 /proc/loadavg; }

# measure RESULTS COMMAND...: runs COMMAND and appends "wall-seconds
# cpu-seconds peak-kilobytes" to RESULTS.
measure() {
  local results=$1
  shift
  local start=$EPOCHREALTIME
  if ! /usr/bin/time -f "%M %U %S" -o "$work/usage" "$@" >"$work/output" 2>&1; then
    cat "$work/output" >&2
    exit 1
  fi
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" '{ printf "%.3f %.2f %d\n", b - a, $2 + $3, $1 }' \
    "$work/usage" >>"$results"
}

# With OVER_PREVIOUS set, each side first puts the content in place
# untimed, and the timed run then replaces every file of that previous
# install: the updater over its own earlier update, tar over its own
# earlier extraction (which unlinks each old file before it writes the new).
OVER_PREVIOUS=""

run_updater() {  # run_updater RESULTS DIR
  rm -rf "$work/install"
  mkdir "$work/install"
  if [ -n "$OVER_PREVIOUS" ]; then
    "$2/quillmar-update" --path "$work/install" --yes >/dev/null
  fi
  sync
  measure "$1" "$2/quillmar-update" --path "$work/install" --yes
}

# run_tar RESULTS DIR [durable]: with "durable", tar is made as durable as
# the updater makes its update: the same extraction, then its file system
# flushed (sync -f), as the updater flushes before it reports success. tar
# itself leaves its files to the system's write-back.
run_tar() {
  rm -rf "$work/tar"
  mkdir "$work/tar"
  if [ -n "$OVER_PREVIOUS" ]; then
    tar -xzf "$2/content.tar.gz" -C "$work/tar"
  fi
  sync
  if [ "${3:-}" = durable ]; then
    measure "$1" sh -c 'tar -xzf "$1" -C "$2" && sync -f "$2"' sh "$2/content.tar.gz" "$work/tar"
  else
    measure "$1" tar -xzf "$2/content.tar.gz" -C "$work/tar"
  fi
}

median() {  # median COLUMN FILE
  cut -d' ' -f"$1" "$2" | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

peak() {  # peak FILE: the largest peak memory of the runs, in MB
  cut -d' ' -f3 "$1" | sort -n | tail -1 | awk '{ printf "%.1f", $1 / 1024 }'
}

printf '%-28s %8s %8s %6s %8s %8s %6s %7s %8s %8s %9s %6s  %s\n' "stamped updater vs tar" \
  "upd s" "tar s" ratio "upd cpu" "tar cpu" ratio goal "upd MB" "tar MB" "tar+sync" ratio \
  "load before"
row() {  # row LABEL DIR GOAL
  local loadBefore
  loadBefore=$(load)
  rm -f "$work/updater.runs" "$work/tar.runs" "$work/durable.runs"
  for ((round = 0; round < rounds; round++)); do
    # Alternate which side goes first, so that neither always meets the
    # page cache and the disk in the state the other left.
    if ((round % 2 == 0)); then
      run_updater "$work/updater.runs" "$2"
      run_tar "$work/tar.runs" "$2"
      run_tar "$work/durable.runs" "$2" durable
    else
      run_tar "$work/durable.runs" "$2" durable
      run_tar "$work/tar.runs" "$2"
      run_updater "$work/updater.runs" "$2"
    fi
  done
  awk -v l="$1" -v g="$3" -v uw="$(median 1 "$work/updater.runs")" \
    -v tw="$(median 1 "$work/tar.runs")" -v uc="$(median 2 "$work/updater.runs")" \
    -v tc="$(median 2 "$work/tar.runs")" -v um="$(peak "$work/updater.runs")" \
    -v tm="$(peak "$work/tar.runs")" -v dw="$(median 1 "$work/durable.runs")" -v ld="$loadBefore" \
    'BEGIN { printf "%-28s %8.3f %8.3f %6.2f %8.2f %8.2f %6.2f %7s %8s %8s %9.3f %6.2f  %s\n",
                    l, uw, tw, uw / tw, uc, tc, (tc > 0 ? uc / tc : 0), g, um, tm, dw, uw / dw, ld }'
}
row "large files (302 MB)" "$large" "<=0.45"
row "small files (50 MB)" "$small" "<=0.90"
OVER_PREVIOUS=1
row "small, over previous install" "$small" "<=1.0"
OVER_PREVIOUS=""

echo
printf '%-34s %9s %9s %7s %9s %9s  %s\n' "in process (update_bench)" update-s tar-s ratio \
  update-kB tar-kB "seconds of phases 1-8 in the last run"
in_process() {  # in_process LABEL DIR [over-previous]
  local u t r up tp phases
  IFS='|' read -r numbers phases < <("$update_bench" compare "$rounds" "$2" "$work" ${3:-})
  read -r u t r up tp <<<"$numbers"
  printf '%-34s %9s %9s %7s %9s %9s  %s\n' "$1" "$u" "$t" "$r" "$up" "$tp" \
    "$(echo "$phases" | cut -d' ' -f4-)"
}
in_process "large files (302 MB)" "$large"
in_process "small files (50 MB)" "$small"
# Not a goal: the same update over the files a previous one installed, where
# every file is renamed over its old version instead of whole folders moving.
in_process "small files, over previous install" "$small" over-previous

echo
printf '%-34s %12s\n' "payload (stamped updater)" peak-MB
rm -f "$work/mem300.runs" "$work/mem3000.runs"
run_updater "$work/mem300.runs" "$mem300"
run_updater "$work/mem3000.runs" "$mem3000"
p300=$(peak "$work/mem300.runs")
p3000=$(peak "$work/mem3000.runs")
printf '%-34s %12s\n' "300 MB" "$p300" "3 GB" "$p3000"
awk -v a="$p300" -v b="$p3000" \
  'BEGIN { printf "%-34s %12.3f (goal: within 10%%, under 32 MB)\n", "3 GB / 300 MB", b / a }'
rm -rf "$work/install" "$work/tar"
echo
echo "load average at the end: $(load); $(nproc) cores"
