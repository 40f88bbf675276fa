#!/bin/bash
# Packing benchmark: quillmar-pack against `tar -czf` of the same folder, for
# two generated folders (about 300 MB in 2,000 files; about 50 MB in 20,000
# files in 1,200 folders). Rounds alternate between the two sides; the table
# gives medians of wall time and of processor time (user and system, all
# threads), and each side's peak memory. The machine's load average is shown
# before and after: on a shared machine the wall times mean little without it.
#   bench/pack/run.sh [ROUNDS] [BASELINE]
# BASELINE, another build's quillmar-pack (a copy made before a change), runs
# in the same rounds, in turn with this build's and tar, and gets rows of
# its own: a before and after measured under the same load.
# The generated folders (about 350 MB) stay in build/bench/bench-pack.
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-5}
baseline=${2:+$(realpath "$2")}

build=build/bench  # the bench preset's folder
cmake --preset bench >/dev/null
cmake --build --preset bench --target quillmar-pack quillmar-updater-stub -j2 >/dev/null
pack="$(pwd)/$build/tools/pack/quillmar-pack"
# The packer stamps updaters only: the Linux updater that users receive.
stub="$(pwd)/$build/app/terminal/stub/quillmar-updater"
data="$(pwd)/$build/bench-pack"
mkdir -p "$data"
scratch=$(mktemp -d "$data/run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

for kind in large small; do
  if [ ! -f "$data/$kind.done" ]; then
    rm -rf "$data/$kind"
    echo "generating the $kind folder..." >&2
    python3 bench/pack/generate.py "$data/$kind" "$kind"
    touch "$data/$kind.done"
  fi
done

cat >"$scratch/settings.toml" <<'TOML'
title = "benchmark"
identifier = 1
required_version = 7
scan_drives = true
TOML

# measure RESULTS COMMAND...: appends "seconds peak-kilobytes cpu-seconds" to
# RESULTS.
measure() {
  local results=$1
  shift
  local start=$EPOCHREALTIME
  /usr/bin/time -f '%M %U %S' -o "$scratch/usage" "$@" >/dev/null
  local end=$EPOCHREALTIME
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')" \
    "$(awk '{ printf "%s %.2f", $1, $2 + $3 }' "$scratch/usage")" >>"$results"
}

fresh() {
  rm -rf "$scratch/out"
  mkdir "$scratch/out"
}

median() {
  sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# run_STEP RESULTS PACKER
run_pack() { fresh; measure "$1" "$2" build "$data/$kind" -s "$scratch/settings.toml" -o "$scratch/out"; }
run_stamp() { fresh; measure "$1" "$2" build "$data/$kind" -s "$scratch/settings.toml" --stub "$stub" -o "$scratch/out/updater"; }
run_tar() { fresh; measure "$1" tar -czf "$scratch/out/content.tar.gz" -C "$data/$kind" .; }

# row LABEL RESULTS: one line of the table, against the tar rounds in "ref".
row() {
  local ours ref
  ours=$(cut -d' ' -f1 "$2" | median)
  ref=$(cut -d' ' -f1 "$scratch/ref" | median)
  printf '%-6s %-42s %8.2f %8.2f %7.2f %9.2f %9.2f %9.1f %9.1f\n' "$kind" "$1" "$ours" "$ref" \
    "$(awk -v a="$ours" -v b="$ref" 'BEGIN { print a / b }')" \
    "$(cut -d' ' -f3 "$2" | median)" "$(cut -d' ' -f3 "$scratch/ref" | median)" \
    "$(cut -d' ' -f2 "$2" | sort -n | tail -1 | awk '{ print $1 / 1024 }')" \
    "$(cut -d' ' -f2 "$scratch/ref" | sort -n | tail -1 | awk '{ print $1 / 1024 }')"
}

load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "load average before: $(load)"
printf '%-6s %-42s %8s %8s %7s %9s %9s %9s %9s\n' folder step "ours s" "tar s" ratio \
  "ours cpu" "tar cpu" "ours MB" "tar MB"
for kind in large small; do
  for step in pack stamp; do
    rm -f "$scratch"/ours "$scratch"/base "$scratch"/ref
    for _ in $(seq 1 "$rounds"); do
      "run_$step" "$scratch/ours" "$pack"
      if [ -n "$baseline" ]; then "run_$step" "$scratch/base" "$baseline"; fi
      run_tar "$scratch/ref"
    done
    label="build (three resources)"
    [ "$step" = stamp ] && label="build --stub (Linux updater)"
    row "$label" "$scratch/ours"
    if [ -n "$baseline" ]; then row "$label, baseline" "$scratch/base"; fi
  done
done
echo "load average after: $(load)"
