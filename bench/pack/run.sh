#!/bin/bash
# Packing benchmark: quillmar-pack against `tar -czf` of the same folder, for
# two generated folders (about 300 MB in 2,000 files; about 50 MB in 20,000
# files in 1,200 folders). Rounds alternate between the two sides; the table
# gives medians of wall time and each side's peak memory.
#   bench/pack/run.sh [ROUNDS]
# The generated folders (about 350 MB) stay in build/bench/bench-pack.
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-5}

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

# measure RESULTS COMMAND...: appends "seconds peak-kilobytes" to RESULTS.
measure() {
  local results=$1
  shift
  local start=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$scratch/peak" "$@" >/dev/null
  local end=$EPOCHREALTIME
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }') $(cat "$scratch/peak")" \
    >>"$results"
}

fresh() {
  rm -rf "$scratch/out"
  mkdir "$scratch/out"
}

median() {
  sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

run_pack() { fresh; measure "$1" "$pack" build "$data/$kind" -s "$scratch/settings.toml" -o "$scratch/out"; }
run_stamp() { fresh; measure "$1" "$pack" build "$data/$kind" -s "$scratch/settings.toml" --stub "$stub" -o "$scratch/out/updater"; }
run_tar() { fresh; measure "$1" tar -czf "$scratch/out/content.tar.gz" -C "$data/$kind" .; }

printf '%-6s %-32s %8s %8s %7s %9s %9s\n' folder step "ours s" "tar s" ratio "ours MB" "tar MB"
for kind in large small; do
  for step in pack stamp; do
    rm -f "$scratch"/ours "$scratch"/ref
    for _ in $(seq 1 "$rounds"); do
      "run_$step" "$scratch/ours"
      run_tar "$scratch/ref"
    done
    ours=$(cut -d' ' -f1 "$scratch/ours" | median)
    ref=$(cut -d' ' -f1 "$scratch/ref" | median)
    ours_mem=$(cut -d' ' -f2 "$scratch/ours" | sort -n | tail -1)
    ref_mem=$(cut -d' ' -f2 "$scratch/ref" | sort -n | tail -1)
    label="build (three resources)"
    [ "$step" = stamp ] && label="build --stub (Linux updater)"
    printf '%-6s %-32s %8.2f %8.2f %7.2f %9.1f %9.1f\n' "$kind" "$label" "$ours" "$ref" \
      "$(awk -v a="$ours" -v b="$ref" 'BEGIN { print a / b }')" \
      "$(awk -v k="$ours_mem" 'BEGIN { print k / 1024 }')" \
      "$(awk -v k="$ref_mem" 'BEGIN { print k / 1024 }')"
  done
done
