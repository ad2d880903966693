#!/usr/bin/env bash
# Whole-process figures of the simulator: the median wall time of 10 runs and the peak
# resident memory, for the default run (351 steps) and for "-tf 2e6" (10^7 steps).
#
# Usage: bench/run.sh [path/to/tavrin]     (default: build/tavrin)
# Every run happens in a fresh temporary directory, so each writes its own "tavrin.kav".
set -euo pipefail

readonly RUNS=10
readonly RSS_GOAL_KIB=64

tavrin=${1:-build/tavrin}
if [[ ! -x $tavrin ]]; then
  echo "no executable at $tavrin; build it first or pass its path" >&2
  exit 2
fi
tavrin=$(cd "$(dirname "$tavrin")" && pwd)/$(basename "$tavrin")

if [[ ! -x /usr/bin/time ]]; then
  echo "/usr/bin/time is needed for the peak memory" >&2
  exit 2
fi

workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT

# Median of the numbers on standard input, one a line.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2];
                                      else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ms() { awk -v s="$1" 'BEGIN { printf "%.3f\n", s * 1000 }'; }

# Median wall time in seconds of RUNS runs of tavrin with the given arguments.
wall_median() {
  local dir=$workdir/wall
  mkdir -p "$dir"
  if command -v hyperfine >/dev/null 2>&1; then
    (cd "$dir" && hyperfine -N --style none --warmup 1 --runs "$RUNS" \
        --export-json "$workdir/wall.json" -- "$tavrin $*" >/dev/null 2>&1)
    python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' \
        "$workdir/wall.json"
  else
    local i
    for ((i = 0; i < RUNS; ++i)); do
      (cd "$dir" && /usr/bin/time -f '%e' -o "$workdir/wall.txt" "$tavrin" "$@" >/dev/null)
      cat "$workdir/wall.txt"
    done | median
  fi
}

# Address-space randomisation moves the peak by a page table or two from run to run.
norandom=()
if command -v setarch >/dev/null 2>&1 && setarch -R true 2>/dev/null; then
  norandom=(setarch -R)
fi

# Peak resident memory in KiB of RUNS runs, each in its own directory: "median min max".
peak_rss() {
  local i
  for ((i = 0; i < RUNS; ++i)); do
    local dir=$workdir/rss$i
    mkdir -p "$dir"
    (cd "$dir" && "${norandom[@]}" /usr/bin/time -v -o "$workdir/rss.txt" "$tavrin" "$@" >/dev/null)
    awk -F': *' '/Maximum resident set size/ { print $2 }' "$workdir/rss.txt"
    rm -rf "$dir"
  done | sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%d %d %d\n", m, v[1], v[NR] }'
}

printf '%-10s %16s %14s %16s\n' "run" "median wall ms" "peak RSS KiB" "(min-max of $RUNS)"
wall_default=$(wall_median)
read -r rss_default min_default max_default < <(peak_rss)
printf '%-10s %16.3f %14d %16s\n' "default" "$(ms "$wall_default")" "$rss_default" \
    "($min_default-$max_default)"
wall_long=$(wall_median -tf 2e6)
read -r rss_long min_long max_long < <(peak_rss -tf 2e6)
printf '%-10s %16.3f %14d %16s\n' "-tf 2e6" "$(ms "$wall_long")" "$rss_long" \
    "($min_long-$max_long)"

delta=$((rss_long - rss_default))
verdict=met
(( ${delta#-} <= RSS_GOAL_KIB )) || verdict="not met"
printf 'peak RSS of "-tf 2e6" minus default (medians): %d KiB (goal: within %d KiB, %s)\n' \
    "$delta" "$RSS_GOAL_KIB" "$verdict"
