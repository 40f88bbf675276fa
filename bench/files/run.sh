#!/bin/bash
# Where the time of making many small files goes, on Linux and on Windows
# under Wine, and whether a second writer thread hides it. Prints one table:
# for 20,000 files of 2,500 bytes in 1,200 folders (the small package's
# shape), the median wall time of ROUNDS runs of files_bench for each way of
# making the files (by full path through a buffered stream, as staging did
# before; relative to an open folder handle, as it does now) and each number
# of writer threads, with the seconds that the threads together spent making
# folders, creating, writing and closing files.
#   bench/files/run.sh [ROUNDS]
# The Windows build of the benchmark goes to build/windows-bench; its runs
# use a Wine session of their own (scripts/wine-session.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-5}
files=20000
folders=1200
bytes=2500

cmake --preset bench >/dev/null
cmake --build --preset bench -j2 --target files_bench >/dev/null
linux=build/bench/bench/files/files_bench
windows_build=build/windows-bench
cmake --preset windows -B "$windows_build" -DQUILL_BUILD_BENCH=ON >/dev/null
cmake --build "$windows_build" -j2 --target files_bench >/dev/null
windows="$windows_build/bench/files/files_bench.exe"

median() {  # median COLUMN FILE
  cut -d' ' -f"$1" "$2" | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# runs RESULTS RUNNER...: ROUNDS runs into a fresh folder each, one line of
# figures each in RESULTS. The folder lies in the Windows build folder, which
# the Wine session's user can write to.
work="$PWD/$windows_build/files-bench-work"
runs() {
  local results=$1
  shift
  rm -f "$results"
  for ((round = 0; round < rounds; round++)); do
    rm -rf "$work/out"
    mkdir -p "$work"
    sync
    # Wine's console output ends its lines with CR LF.
    "$@" | tr -d '\r' >>"$results"
  done
  rm -rf "$work/out"
}

row() {  # row LABEL RESULTS
  printf '%-34s %7s %8s %8s %8s %8s\n' "$1" "$(median 1 "$2")" "$(median 2 "$2")" \
    "$(median 3 "$2")" "$(median 4 "$2")" "$(median 5 "$2")"
}

echo "$files files of $bytes bytes in $folders folders; medians of $rounds runs"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
printf '%-34s %7s %8s %8s %8s %8s\n' "system, way, writer threads" wall-s folders create write close
mkdir -p "$work"
for case in "path 1" "handle 1" "handle 2"; do
  read -r way threads <<<"$case"
  runs "$work/linux.runs" "$linux" "$way" "$work/out" "$files" "$folders" "$bytes" "$threads"
  row "Linux, $way, $threads" "$work/linux.runs"
done
# One Wine session for all the Windows runs; inside it, the same loop.
export -f runs
export rounds work
scripts/wine-session.sh "$windows_build" bash -c '
  for case in "path 1" "handle 1" "handle 2" "handle 4"; do
    read -r way threads <<<"$case"
    runs "$0/wine-$way-$threads.runs" wine "$1" "$way" "$(winepath -w "$0/out")" \
      "$2" "$3" "$4" "$threads" 2>/dev/null
  done' "$work" "$windows" "$files" "$folders" "$bytes"
for case in "path 1" "handle 1" "handle 2" "handle 4"; do
  read -r way threads <<<"$case"
  row "Windows under Wine, $way, $threads" "$work/wine-$way-$threads.runs"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
