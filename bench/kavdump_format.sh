#!/usr/bin/env bash
# kavdump --csv and -v of 100 MB of random doubles against their floor: a plain loop that formats
# the same values with std::to_chars and writes them (bench/format_loop.cpp). Each round runs
# every case once, in a shuffled order; the figures are medians over the rounds. The goal:
# --csv within 1.3x of the loop.
#
# Usage: bench/kavdump_format.sh [path/to/kavdump] [path/to/format_loop] [ROUNDS] [MB]
#        (defaults: build/kavdump, build-bench/bench/format_loop, 11, 100)
# OUT=FILE writes the text to FILE instead of /dev/null; KAVDUMP_BEFORE=PATH adds the cases of
# another kavdump, to set two builds side by side.
set -euo pipefail

kavdump=${1:-build/kavdump}
loop=${2:-build-bench/bench/format_loop}
rounds=${3:-11}
size_mb=${4:-100}
out=${OUT:-/dev/null}
for program in "$kavdump" "$loop" ${KAVDUMP_BEFORE:+"$KAVDUMP_BEFORE"}; do
  [[ -x $program ]] || { echo "no executable at $program; build it first or pass its path" >&2; exit 2; }
done

workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT
file=$workdir/random.kav
"$loop" write "$file" "$size_mb"

cases=(loop csv v)
[[ -n ${KAVDUMP_BEFORE:-} ]] && cases+=(csv-before v-before)
run() {
  case $1 in
    loop) "$loop" print "$file" ;;
    csv) "$kavdump" --csv x "$file" ;;
    v) "$kavdump" -v x "$file" ;;
    csv-before) "$KAVDUMP_BEFORE" --csv x "$file" ;;
    v-before) "$KAVDUMP_BEFORE" -v x "$file" ;;
  esac
}

# The text of every case is the loop's, byte for byte.
for c in "${cases[@]}"; do
  [[ $c == loop || $c == *-before ]] && continue
  cmp -s <(run "$c") <(run loop) || { echo "$c does not print what the loop prints" >&2; exit 1; }
done

declare -A times
for ((r = 0; r < rounds; r++)); do
  for c in $(printf '%s\n' "${cases[@]}" | shuf); do
    start=$(date +%s%N)
    run "$c" > "$out"
    end=$(date +%s%N)
    times[$c]+="$(( (end - start) / 1000000 )) "
  done
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
loop_ms=$(echo "${times[loop]}" | median)
echo "$rounds rounds, a file of $(stat -c %s "$file") bytes; load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-12s %10s %8s\n' case "median ms" "x loop"
for c in "${cases[@]}"; do
  ms=$(echo "${times[$c]}" | median)
  awk -v c="$c" -v ms="$ms" -v floor="$loop_ms" 'BEGIN { printf "%-12s %10d %8.2f\n", c, ms, ms / floor }'
done
