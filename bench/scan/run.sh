#!/bin/bash
# Builds the scan benchmark and prints its table: the scanner's walk against
# `find DIR -type d` over /usr and over a generated tree of 101,100 folders,
# as medians of alternating runs, with the folder tree's memory per node.
#   bench/scan/run.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/bench}
rounds=${2:-11}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILL_BUILD_BENCH=ON \
  -DQUILL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target scan_bench -j2 >/dev/null

tree="$build/bench-scan-tree"
if [ ! -d "$tree/dir99/sub9/leaf99" ]; then
  rm -rf "$tree"
  "$build/bench/scan/scan_bench" tree "$tree"
fi
"$build/bench/scan/scan_bench" compare "$rounds" /usr "generated tree=$(cd "$tree" && pwd)"
