#!/usr/bin/env bash
# Whole-process figures of the simulator, for every build given: the median wall time of 10
# runs and the peak resident memory, for the default run (351 steps) and for "-tf 2e6"
# (10^7 steps). When the build has the step benchmark (-DTAVRIN_BENCH=ON), the floor's
# 10^7 steps (the same arithmetic storing what the profile logs in plain rings) are timed
# too, and the long run is set against them.
#
# Usage: bench/run.sh [path/to/tavrin ...]     (default: build/tavrin)
#   e.g. bench/run.sh build-bench-{time,states,signals,all}/tavrin
# Every run happens in a fresh temporary directory, so each writes its own "tavrin.kav".
set -euo pipefail
export LC_ALL=C  # a decimal point in the shell's clock and in awk

readonly RUNS=10
readonly FLOOR_RUNS=5
readonly RSS_GOAL_KIB=64

if [[ ! -x /usr/bin/time ]]; then
  echo "/usr/bin/time is needed for the peak memory" >&2
  exit 2
fi
builds=("$@")
[[ ${#builds[@]} -gt 0 ]] || builds=(build/tavrin)
for tavrin in "${builds[@]}"; do
  if [[ ! -x $tavrin ]]; then
    echo "no executable at $tavrin; build it first or pass its path" >&2
    exit 2
  fi
done

workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT

# Median of the numbers on standard input, one a line.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2];
                                      else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ms() { awk -v s="$1" 'BEGIN { printf "%.3f\n", s * 1000 }'; }

# Median wall time in seconds of RUNS runs of $tavrin with the given arguments.
wall_median() {
  local dir=$workdir/wall
  mkdir -p "$dir"
  if command -v hyperfine >/dev/null 2>&1; then
    (cd "$dir" && hyperfine -N --style none --warmup 1 --runs "$RUNS" \
        --export-json "$workdir/wall.json" -- "$tavrin $*" >/dev/null 2>&1)
    python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' \
        "$workdir/wall.json"
  else
    # The shell's own clock, to the microsecond: /usr/bin/time gives hundredths of a second.
    local i start end
    for ((i = 0; i < RUNS; ++i)); do
      cd "$dir"
      start=$EPOCHREALTIME
      "$tavrin" "$@" >/dev/null
      end=$EPOCHREALTIME
      cd - >/dev/null
      awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }'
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

# Median wall time in seconds of the floor's 10^7 steps, or nothing without a step benchmark.
floor_median() {
  local bench
  bench=$(dirname "$tavrin")/bench/step_bench
  [[ -x $bench ]] || return 0
  "$bench" --benchmark_filter='^LongRun/BM_FloorStep' --benchmark_repetitions="$FLOOR_RUNS" \
      --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median"?,/ { n = $1; sub(/.*iterations:/, "", n); n += 0
                            printf "%.6f\n", $3 * n * 1e-9; exit }'
}

# The logging profile a build was configured with, from its CMake cache.
profile_of() {
  local cache
  cache=$(dirname "$1")/CMakeCache.txt
  if [[ -f $cache ]]; then
    awk -F= '/^TAVRIN_LOGGING:/ { print $2 }' "$cache"
  else
    echo "?"
  fi
}

printf '%-8s %-10s %16s %14s %16s %s\n' "profile" "run" "median wall ms" "peak RSS KiB" \
    "(min-max of $RUNS)" "against the floor"
for tavrin in "${builds[@]}"; do
  tavrin=$(cd "$(dirname "$tavrin")" && pwd)/$(basename "$tavrin")
  profile=$(profile_of "$tavrin")

  wall_default=$(wall_median)
  read -r rss_default min_default max_default < <(peak_rss)
  printf '%-8s %-10s %16.3f %14d %16s\n' "$profile" "default" "$(ms "$wall_default")" \
      "$rss_default" "($min_default-$max_default)"
  wall_long=$(wall_median -tf 2e6)
  read -r rss_long min_long max_long < <(peak_rss -tf 2e6)
  floor=$(floor_median)
  ratio=""
  if [[ -n $floor ]] && awk -v f="$floor" 'BEGIN { exit !(f > 0) }'; then
    ratio=$(awk -v l="$wall_long" -v f="$floor" 'BEGIN { printf "%.2fx", l / f }')
  fi
  printf '%-8s %-10s %16.3f %14d %16s %s\n' "$profile" "-tf 2e6" "$(ms "$wall_long")" \
      "$rss_long" "($min_long-$max_long)" "$ratio"
  if [[ -n $floor ]]; then
    printf '%-8s %-10s %16.3f\n' "$profile" "floor" "$(ms "$floor")"
  fi

  delta=$((rss_long - rss_default))
  verdict=met
  (( ${delta#-} <= RSS_GOAL_KIB )) || verdict="not met"
  printf '%-8s peak RSS of "-tf 2e6" minus default (medians): %d KiB (goal: within %d KiB, %s)\n' \
      "$profile" "$delta" "$RSS_GOAL_KIB" "$verdict"
done
