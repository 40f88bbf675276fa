#!/bin/bash
# Builds the unpacking benchmark and prints its table: for two generated
# packages, decompressing the payload as the updater does (output dropped)
# against `gzip -dc` into /dev/null, as medians of alternating runs, with
# each side's peak memory: the floor under every update. Wall time and CPU
# time (user + system) are both given: on a shared machine the CPU time is
# the steadier of the two. The whole update against tar is bench/update.
#   bench/unpack/run.sh [ROUNDS]
# The generated data (about 2 GB with the outputs) stays in
# build/bench/bench-unpack.
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-5}

build=build/bench  # the bench preset's folder
cmake --preset bench >/dev/null
cmake --build --preset bench --target unpack_bench -j2 >/dev/null
bench="$(pwd)/$build/bench/unpack/unpack_bench"
data="$(pwd)/$build/bench-unpack"
mkdir -p "$data"
scratch=$(mktemp -d "$data/run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

for kind in large small; do
  dir="$data/$kind"
  if [ ! -f "$dir/content.tar.gz" ]; then
    rm -rf "$dir"
    echo "generating the $kind package..." >&2
    "$bench" generate "$dir" "$kind" >&2
    tar -czf "$dir/content.tar.gz" -C "$dir/content" .
  fi
done

# measure RESULTS STDOUT COMMAND...: runs COMMAND with its output in STDOUT
# and appends "wall-seconds peak-kilobytes cpu-seconds" to RESULTS.
measure() {
  local results=$1 output=$2
  shift 2
  local start=$EPOCHREALTIME
  /usr/bin/time -f "%M %U %S" -o "$scratch/usage" "$@" >"$output"
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" '{ printf "%.3f %d %.2f\n", b - a, $1, $2 + $3 }' \
    "$scratch/usage" >>"$results"
}

median() {
  sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

run_ours() { measure "$1" /dev/null "$bench" decompress "$dir/payload.gz"; }
run_gzip() { measure "$1" /dev/null gzip -dc "$dir/payload.gz"; }

printf '%-6s %-30s %7s %7s %6s %8s %8s %6s %8s %8s\n' package step "ours s" "ref s" ratio \
  "ours cpu" "ref cpu" ratio "ours MB" "ref MB"
printf 'load average before: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
for kind in large small; do
  dir="$data/$kind"
  rm -f "$scratch/ours" "$scratch/reference"
  for ((round = 0; round < rounds; round++)); do
    # Alternate which side goes first, so that neither always meets the
    # page cache in the state the other left.
    if ((round % 2 == 0)); then
      run_ours "$scratch/ours"
      run_gzip "$scratch/reference"
    else
      run_gzip "$scratch/reference"
      run_ours "$scratch/ours"
    fi
  done
  oursTime=$(cut -d' ' -f1 "$scratch/ours" | median)
  refTime=$(cut -d' ' -f1 "$scratch/reference" | median)
  oursCpu=$(cut -d' ' -f3 "$scratch/ours" | median)
  refCpu=$(cut -d' ' -f3 "$scratch/reference" | median)
  oursPeak=$(cut -d' ' -f2 "$scratch/ours" | sort -n | tail -1)
  refPeak=$(cut -d' ' -f2 "$scratch/reference" | sort -n | tail -1)
  awk -v k="$kind" -v s="decompress / gzip -dc" -v o="$oursTime" -v r="$refTime" \
    -v oc="$oursCpu" -v rc="$refCpu" -v om="$oursPeak" -v rm="$refPeak" \
    'BEGIN { printf "%-6s %-30s %7.3f %7.3f %6.2f %8.2f %8.2f %6.2f %8.1f %8.1f\n",
                    k, s, o, r, o / r, oc, rc, (rc > 0 ? oc / rc : 0), om / 1024, rm / 1024 }'
done
printf 'load average after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
