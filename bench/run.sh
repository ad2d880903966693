#!/usr/bin/env bash
# Whole-process figures of the simulator, for every build given: the wall time of the default
# run (351 steps) and of "-tf 2e6" (10^7 steps), and the peak resident memory of both. When a
# build has the step benchmark (-DTAVRIN_BENCH=ON), the floor's 10^7 steps (the same
# arithmetic storing what the profile logs in plain rings) are timed too, and the long run is
# set against them.
#
# The times are taken in rounds: each round runs every case of every build once, in an order
# shuffled anew, so that a machine that grows busier or quieter while the script runs weighs on
# every case alike. Each figure is the median over the rounds; the ratio is that of the medians.
#
# Usage: bench/run.sh [path/to/tavrin ...]     (default: build/tavrin)
#   e.g. bench/run.sh build-bench-{time,states,signals,all}/tavrin
#   ROUNDS=n sets the number of rounds (default 11).
# Every run happens in a fresh temporary directory, so each writes its own "tavrin.kav".
set -euo pipefail
export LC_ALL=C  # a decimal point in the shell's clock and in awk

readonly ROUNDS=${ROUNDS:-11}
readonly RSS_RUNS=5
readonly RSS_GOAL_KIB=64

if [[ ! -x /usr/bin/time ]]; then
  echo "/usr/bin/time is needed for the peak memory" >&2
  exit 2
fi
if ! [[ $ROUNDS =~ ^[1-9][0-9]*$ ]]; then
  echo "ROUNDS must be a positive whole number, not '$ROUNDS'" >&2
  exit 2
fi
builds=("$@")
[[ ${#builds[@]} -gt 0 ]] || builds=(build/tavrin)
for i in "${!builds[@]}"; do
  if [[ ! -x ${builds[i]} ]]; then
    echo "no executable at ${builds[i]}; build it first or pass its path" >&2
    exit 2
  fi
  builds[i]=$(cd "$(dirname "${builds[i]}")" && pwd)/$(basename "${builds[i]}")
done

workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT

# Median of the numbers on standard input, one a line.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2];
                                      else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ms() { awk -v s="$1" 'BEGIN { printf "%.3f\n", s * 1000 }'; }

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

bench_of() { echo "$(dirname "$1")/bench/step_bench"; }

# Wall time in seconds of one run of a build with the given arguments, by the shell's own
# clock to the microsecond, in a fresh directory.
time_run() {
  local tavrin=$1 dir start end
  shift
  dir=$(mktemp -d "$workdir/run.XXXXXX")
  cd "$dir"
  start=$EPOCHREALTIME
  "$tavrin" "$@" >/dev/null </dev/null
  end=$EPOCHREALTIME
  cd - >/dev/null
  rm -rf "$dir"
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }'
}

# The floor's 10^7 steps, in seconds, as the step benchmark times them (its set-up left out).
time_floor() {
  "$1" --benchmark_filter='^LongRun/BM_FloorStep' --benchmark_format=csv 2>/dev/null </dev/null |
    awk -F, '/LongRun/ { n = $1; sub(/.*iterations:/, "", n); n += 0
                         printf "%.6f\n", $3 * n * 1e-9; exit }'
}

# Every case once: "build-index kind", kind being default, long or floor.
cases=()
for i in "${!builds[@]}"; do
  cases+=("$i default" "$i long")
  if [[ -x $(bench_of "${builds[i]}") ]]; then
    cases+=("$i floor")
  fi
done

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((round = 1; round <= ROUNDS; ++round)); do
  while read -r i kind; do
    tavrin=${builds[i]}
    case $kind in
      default) time_run "$tavrin" ;;
      long) time_run "$tavrin" -tf 2e6 ;;
      floor) time_floor "$(bench_of "$tavrin")" ;;
    esac >>"$workdir/$i.$kind"
  done < <(printf '%s\n' "${cases[@]}" | shuf)
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# Address-space randomisation moves the peak by a page table or two from run to run.
norandom=()
if command -v setarch >/dev/null 2>&1 && setarch -R true 2>/dev/null; then
  norandom=(setarch -R)
fi

# Peak resident memory in KiB of RSS_RUNS runs, each in its own directory: "median min max".
peak_rss() {
  local tavrin=$1 r dir
  shift
  for ((r = 0; r < RSS_RUNS; ++r)); do
    dir=$(mktemp -d "$workdir/rss.XXXXXX")
    (cd "$dir" && "${norandom[@]}" /usr/bin/time -v -o "$workdir/rss.txt" "$tavrin" "$@" >/dev/null)
    awk -F': *' '/Maximum resident set size/ { print $2 }' "$workdir/rss.txt"
    rm -rf "$dir"
  done | sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%d %d %d\n", m, v[1], v[NR] }'
}

printf 'medians of %d rounds, every case once a round in a shuffled order\n' "$ROUNDS"
printf 'load average (1, 5, 15 min) before: %s, after: %s\n' "$load_before" "$load_after"
printf '%-8s %-10s %16s %14s %16s %s\n' "profile" "run" "median wall ms" "peak RSS KiB" \
    "(min-max of $RSS_RUNS)" "against the floor"
for i in "${!builds[@]}"; do
  tavrin=${builds[i]}
  profile=$(profile_of "$tavrin")
  printf '%s\n' "$tavrin"

  wall_default=$(median <"$workdir/$i.default")
  read -r rss_default min_default max_default < <(peak_rss "$tavrin")
  printf '%-8s %-10s %16.3f %14d %16s\n' "$profile" "default" "$(ms "$wall_default")" \
      "$rss_default" "($min_default-$max_default)"

  wall_long=$(median <"$workdir/$i.long")
  read -r rss_long min_long max_long < <(peak_rss "$tavrin" -tf 2e6)
  ratio=""
  floor=""
  if [[ -s $workdir/$i.floor ]]; then
    floor=$(median <"$workdir/$i.floor")
    if awk -v f="$floor" 'BEGIN { exit !(f > 0) }'; then
      ratio=$(awk -v l="$wall_long" -v f="$floor" 'BEGIN { printf "%.2fx", l / f }')
    fi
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
