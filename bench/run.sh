#!/usr/bin/env bash
# Whole-process figures of the simulator, for every build given: the wall time of the default
# run (351 steps) and of "-tf 2e6" (10^7 steps), and the peak resident memory of both. When a
# build has the step benchmark (-DTAVRIN_BENCH=ON), the floor's 10^7 steps (the same
# arithmetic storing what the profile logs in plain rings) are timed too, and the long run is
# set against them.
#
# The times are taken in rounds: each round runs every case of every build once, in an order
# shuffled anew, so that a machine that grows busier or quieter while the script runs weighs on
# every case alike. A build's long run and the floors it is set against run right after one
# another, in a shuffled order. Each time is the median over the rounds; a ratio is the median
# of the ratios within each round, so that the two runs it sets side by side met the same load.
#
# Usage: bench/run.sh [--against PROFILE 'COMMAND' ...] [path/to/tavrin ...]
#   (default build: build/tavrin)
#   e.g. bench/run.sh build-bench-{time,states,signals,all}/tavrin
#   --against PROFILE 'COMMAND': a program of the user's (such as a plain C loop of the same
#     arithmetic) against which the long run of every build of that logging profile is set; it
#     runs beside each such long run in every round. COMMAND is split at blanks, without a
#     shell; words of the form NAME=value before the program set its environment. The option
#     may be repeated.
#   e.g. bench/run.sh --against time "$kl 10000001" --against all "KL_LOGALL=1 $kl 10000001" \
#          build-bench-{time,states,signals,all}/tavrin
#   ROUNDS=n sets the number of rounds (default 11); RSS_RUNS=n the runs of each peak memory
#   figure (default 5; 0 leaves the memory out).
# Every run happens in a fresh temporary directory, so each writes its own "tavrin.kav".
set -euo pipefail
export LC_ALL=C  # a decimal point in the shell's clock and in awk

readonly ROUNDS=${ROUNDS:-11}
readonly RSS_RUNS=${RSS_RUNS:-5}
readonly RSS_GOAL_KIB=64

if [[ $RSS_RUNS != 0 && ! -x /usr/bin/time ]]; then
  echo "/usr/bin/time is needed for the peak memory" >&2
  exit 2
fi
if ! [[ $ROUNDS =~ ^[1-9][0-9]*$ ]]; then
  echo "ROUNDS must be a positive whole number, not '$ROUNDS'" >&2
  exit 2
fi
if ! [[ $RSS_RUNS =~ ^[0-9]+$ ]]; then
  echo "RSS_RUNS must be a whole number, not '$RSS_RUNS'" >&2
  exit 2
fi
# The extra commands: their profiles, and their words, one string each.
against_profile=()
against_command=()
while [[ $# -gt 0 && $1 == --against ]]; do
  if [[ $# -lt 3 ]]; then
    echo "--against needs a profile and a command" >&2
    exit 2
  fi
  read -ra words <<<"$3"
  if [[ ${#words[@]} -eq 0 ]]; then
    echo "--against $2: the command is empty" >&2
    exit 2
  fi
  against_profile+=("$2")
  against_command+=("$3")
  shift 3
done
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

# The ratios of two files of times, line by line (line r holds round r in both): "median min max".
round_ratios() {
  paste -d' ' "$1" "$2" | awk '$2 > 0 { printf "%.6f\n", $1 / $2 }' | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) exit
      m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%.3f %.3f %.3f\n", m, v[1], v[NR] }'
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

# Wall time in seconds of one run of extra command k, timed as a build's run is, in a fresh
# directory, its output discarded.
time_against() {
  local k=$1 dir start end
  local -a words env=()
  read -ra words <<<"${against_command[k]}"
  while [[ ${#words[@]} -gt 1 && ${words[0]} =~ ^[A-Za-z_][A-Za-z0-9_]*= ]]; do
    env+=("${words[0]}")
    words=("${words[@]:1}")
  done
  dir=$(mktemp -d "$workdir/run.XXXXXX")
  cd "$dir"
  start=$EPOCHREALTIME
  (
    for assignment in "${env[@]}"; do export "${assignment?}"; done
    exec "${words[@]}"
  ) >/dev/null 2>"$workdir/against.err" </dev/null || {
    echo "--against ${against_profile[k]}: '${against_command[k]}' failed:" >&2
    cat "$workdir/against.err" >&2
    exit 2
  }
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

# The extra commands set against a build: the indices of those of its profile.
against_of() {
  local profile k
  profile=$(profile_of "$1")
  for k in "${!against_command[@]}"; do
    [[ ${against_profile[k]} == "$profile" ]] && printf '%s\n' "$k"
  done
  return 0
}

# The long run of build i and, right before or after it, each floor it is set against (the step
# benchmark's, extra commands of its profile), in a shuffled order: a ratio within a round then
# compares two runs that met the same load.
time_long_and_floors() {
  local i=$1 part k
  local -a parts=(long)
  if [[ -x $(bench_of "${builds[i]}") ]]; then
    parts+=(floor)
  fi
  while read -r k; do
    parts+=("against.$k")
  done < <(against_of "${builds[i]}")
  while read -r part; do
    case $part in
      long) time_run "${builds[i]}" -tf 2e6 ;;
      floor) time_floor "$(bench_of "${builds[i]}")" ;;
      against.*) time_against "${part#against.}" ;;
    esac >>"$workdir/$i.$part"
  done < <(printf '%s\n' "${parts[@]}" | shuf)
}

# Every case once a round: "i default" and "i long" for build i (the latter with its floors),
# and "k against" for an extra command k that no build is set against.
cases=()
for i in "${!builds[@]}"; do
  cases+=("$i default" "$i long")
done
for k in "${!against_command[@]}"; do
  matched=0
  for i in "${!builds[@]}"; do
    [[ $(profile_of "${builds[i]}") == "${against_profile[k]}" ]] && matched=1
  done
  ((matched)) || cases+=("$k against")
done

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((round = 1; round <= ROUNDS; ++round)); do
  while read -r i kind; do
    case $kind in
      default) time_run "${builds[i]}" >>"$workdir/$i.default" ;;
      long) time_long_and_floors "$i" ;;
      against) time_against "$i" >>"$workdir/against.$i" ;;
    esac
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
  if [[ $RSS_RUNS -eq 0 ]]; then
    echo "- - -"
    return
  fi
  for ((r = 0; r < RSS_RUNS; ++r)); do
    dir=$(mktemp -d "$workdir/rss.XXXXXX")
    (cd "$dir" && "${norandom[@]}" /usr/bin/time -v -o "$workdir/rss.txt" "$tavrin" "$@" >/dev/null)
    awk -F': *' '/Maximum resident set size/ { print $2 }' "$workdir/rss.txt"
    rm -rf "$dir"
  done | sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%d %d %d\n", m, v[1], v[NR] }'
}

printf 'medians of %d rounds, every case once a round in a shuffled order, each long run\n' "$ROUNDS"
printf 'right before or after the floors it is set against\n'
printf 'load average (1, 5, 15 min) before: %s, after: %s\n' "$load_before" "$load_after"
printf 'ratios: the median of the rounds'"'"' ratios of "-tf 2e6" to the floor, (lowest-highest)\n'
printf '%-8s %-10s %16s %14s %16s %s\n' "profile" "run" "median wall ms" "peak RSS KiB" \
    "(min-max of $RSS_RUNS)" "against the floor"
for i in "${!builds[@]}"; do
  tavrin=${builds[i]}
  profile=$(profile_of "$tavrin")
  printf '%s\n' "$tavrin"

  wall_default=$(median <"$workdir/$i.default")
  read -r rss_default min_default max_default < <(peak_rss "$tavrin")
  printf '%-8s %-10s %16.3f %14s %16s\n' "$profile" "default" "$(ms "$wall_default")" \
      "$rss_default" "($min_default-$max_default)"

  wall_long=$(median <"$workdir/$i.long")
  read -r rss_long min_long max_long < <(peak_rss "$tavrin" -tf 2e6)
  ratio=""
  if [[ -s $workdir/$i.floor ]]; then
    read -r r lo hi < <(round_ratios "$workdir/$i.long" "$workdir/$i.floor") &&
      ratio="${r}x (${lo}-${hi}) step benchmark's floor"
  fi
  printf '%-8s %-10s %16.3f %14s %16s %s\n' "$profile" "-tf 2e6" "$(ms "$wall_long")" \
      "$rss_long" "($min_long-$max_long)" "$ratio"
  if [[ -s $workdir/$i.floor ]]; then
    printf '%-8s %-10s %16.3f\n' "$profile" "floor" "$(ms "$(median <"$workdir/$i.floor")")"
  fi
  while read -r k; do
    read -r r lo hi < <(round_ratios "$workdir/$i.long" "$workdir/$i.against.$k")
    printf '%-8s %-10s %16.3f %31s %s\n' "$profile" "against" \
        "$(ms "$(median <"$workdir/$i.against.$k")")" "" "${r}x (${lo}-${hi}) ${against_command[k]}"
  done < <(against_of "$tavrin")

  if [[ $RSS_RUNS -gt 0 ]]; then
    delta=$((rss_long - rss_default))
    verdict=met
    (( ${delta#-} <= RSS_GOAL_KIB )) || verdict="not met"
    printf '%-8s peak RSS of "-tf 2e6" minus default (medians): %d KiB (goal: within %d KiB, %s)\n' \
        "$profile" "$delta" "$RSS_GOAL_KIB" "$verdict"
  fi
done
for k in "${!against_command[@]}"; do
  [[ -s $workdir/against.$k ]] || continue
  printf '%-8s %-10s %16.3f %31s %s\n' "${against_profile[k]}" "against" \
      "$(ms "$(median <"$workdir/against.$k")")" "" "no build of this profile: ${against_command[k]}"
done
