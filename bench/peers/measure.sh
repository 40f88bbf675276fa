# The measuring shared by the peers' rows: sourced, not run.

# measure RESULTS COMMAND...: runs COMMAND and appends "wall-seconds
# peak-kilobytes" to RESULTS; a failing command ends the benchmark.
measure() {
  local results=$1
  shift
  local start=$EPOCHREALTIME usage
  usage=$(mktemp)
  if ! /usr/bin/time -f "%M" -o "$usage" "$@" >"$usage.out" 2>&1; then
    echo "failed: $*" >&2
    cat "$usage.out" >&2
    exit 1
  fi
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" '{ printf "%.3f %d\n", b - a, $1 }' "$usage" >>"$results"
  rm -f "$usage" "$usage.out"
}

median() {  # median FILE: the median of the first column
  cut -d' ' -f1 "$1" | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

peak() {  # peak FILE: the largest peak memory of the runs, in MB
  cut -d' ' -f2 "$1" | sort -n | tail -1 | awk '{ printf "%.1f", $1 / 1024 }'
}

load() { cut -d' ' -f1-3 /proc/loadavg; }

# rows LABEL ROUNDS SIDE...: runs every side ROUNDS times, alternating which
# goes first, and prints one line: each side's median seconds and peak MB,
# then each other side's time over the first's (ours / theirs).
rows() {
  local label=$1 rounds=$2
  shift 2
  local sides=("$@") loadBefore
  loadBefore=$(load)
  local scratch
  scratch=$(mktemp -d)
  for ((round = 0; round < rounds; round++)); do
    local order=("${sides[@]}")
    if ((round % 2 == 1)); then
      local reversed=()
      for ((i = ${#sides[@]} - 1; i >= 0; i--)); do reversed+=("${sides[i]}"); done
      order=("${reversed[@]}")
    fi
    for side in "${order[@]}"; do
      "run_$side" "$scratch/$side"
    done
  done
  local line ours
  line=$(printf '%-30s' "$label")
  ours=$(median "$scratch/${sides[0]}")
  for side in "${sides[@]}"; do
    line+=$(printf ' %8.2f %6s' "$(median "$scratch/$side")" "$(peak "$scratch/$side")")
  done
  for side in "${sides[@]:1}"; do
    line+=$(awk -v a="$ours" -v b="$(median "$scratch/$side")" 'BEGIN { printf " %6.2f", a / b }')
  done
  echo "$line  $loadBefore"
  rm -rf "$scratch"
}
