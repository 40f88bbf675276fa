#!/bin/bash
# Builds the scan benchmark and prints its table: the scanner's walk against
# `find DIR -type d` over /usr and over a generated tree of 101,100 folders,
# as medians of alternating runs, with the folder tree's memory per node.
#   bench/scan/run.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-11}

build=build/bench  # the bench preset's folder
cmake --preset bench >/dev/null
cmake --build --preset bench --target scan_bench -j2 >/dev/null

tree="$build/bench-scan-tree"
if [ ! -d "$tree/dir99/sub9/leaf99" ]; then
  rm -rf "$tree"
  "$build/bench/scan/scan_bench" tree "$tree"
fi
"$build/bench/scan/scan_bench" compare "$rounds" /usr "generated tree=$(cd "$tree" && pwd)"
