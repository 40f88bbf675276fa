#!/bin/bash
# Builds the update benchmark and prints its table: the whole update of the
# unpacking benchmark's two packages (about 300 MB in 2,000 files with 6
# large ones; about 50 MB in 20,000 files in 1,200 folders) into a fixture
# installation, against `tar -xzf` of the same content into an empty folder,
# as medians of alternating runs; then the update's peak memory for a 300 MB
# and a 3 GB payload. Generated data stays in the build folder.
#   bench/update/run.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-3}

build=build/bench  # the bench preset's folder
cmake --preset bench >/dev/null
cmake --build --preset bench --target update_bench unpack_bench -j2 >/dev/null
update_bench="$build/bench/update/update_bench"
unpack_bench="$build/bench/unpack/unpack_bench"
data="$build/bench-update-data"
mkdir -p "$data"

package() {  # package NAME GENERATOR ARGS...
  local dir="$data/$1"
  shift
  if [ ! -f "$dir/payload.gz" ]; then
    rm -rf "$dir"
    "$@" "$dir" >/dev/null
  fi
  echo "$dir"
}

large=$(package large bash -c '"$0" generate "$1" large' "$unpack_bench")
small=$(package small bash -c '"$0" generate "$1" small' "$unpack_bench")
mem300=$(package mem300 bash -c '"$0" generate "$1" 300' "$update_bench")
mem3000=$(package mem3000 bash -c '"$0" generate "$1" 3000' "$update_bench")

printf '%-34s %9s %9s %7s %7s %12s %12s\n' package update-s tar-s ratio goal update-peak tar-peak
row() {  # row LABEL DIR GOAL [over-previous]
  read -r u t r up tp _ < <("$update_bench" compare "$rounds" "$2" "$data/work" ${4:-})
  printf '%-34s %9s %9s %7s %7s %9s kB %9s kB\n' "$1" "$u" "$t" "$r" "$3" "$up" "$tp"
}
row "large files (302 MB)" "$large" "<=0.50"
row "small files (50 MB)" "$small" "<=1.00"
# Not a goal: the same update over the files a previous one installed, where
# every file is renamed over its old version instead of whole folders moving.
row "small files, over previous install" "$small" "-" over-previous

echo
printf '%-34s %12s\n' payload update-peak
p300=$("$update_bench" peak "$mem300" "$data/work" | awk '{print $1}')
p3000=$("$update_bench" peak "$mem3000" "$data/work" | awk '{print $1}')
printf '%-34s %9s kB\n' "300 MB" "$p300" "3 GB" "$p3000"
awk -v a="$p300" -v b="$p3000" \
  'BEGIN { printf "%-34s %12.3f (goal: within 10%%)\n", "3 GB / 300 MB", b / a }'
