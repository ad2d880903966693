#!/usr/bin/env bash
# Holds the step to its published instruction counts: builds the step benchmark for each logging
# profile (Release, in build-bench-<profile>), counts the model's instructions per step with
# bench/count.sh (callgrind, so the figure is the same on a busy machine as on an idle one) and
# fails when a profile takes more than its published figure plus the tolerance.
# Usage: bench/check_counts.sh [PROFILE...]   (all four by default)
set -euo pipefail
cd "$(dirname "$0")/.."

# Where the published figures stand: in figures_file, one table row a profile, exactly
# "| <profile> | <instructions per step> |" (as "| time | 461 |").
figures_file=bench/README.md
tolerance_percent=2

profiles=("$@")
[ ${#profiles[@]} -gt 0 ] || profiles=(time states signals all)

# The published figure of one profile, or nothing.
figure_of() {
  sed -n -E "s/^\| $1 \| ([0-9]+) \|\$/\1/p" "$figures_file" | head -n 1
}

failed=0
for profile in "${profiles[@]}"; do
  figure=$(figure_of "$profile")
  if [ -z "$figure" ]; then
    echo "bench/check_counts.sh: no row '| $profile | <count> |' in $figures_file" >&2
    exit 2
  fi
  build="build-bench-$profile"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BENCH=ON -DTAVRIN_TESTS=OFF \
    -DTAVRIN_LOGGING="$profile" >/dev/null
  cmake --build "$build" --target step_bench >/dev/null
  counts=$(bench/count.sh "$build/bench/step_bench")
  measured=$(awk '$1 == "ModelStep" { print $2 }' <<<"$counts")
  if ! [[ "$measured" =~ ^[0-9]+$ ]]; then
    echo "bench/check_counts.sh: bench/count.sh gave no ModelStep count for $profile:" >&2
    echo "$counts" >&2
    exit 2
  fi
  # Within the tolerance: measured <= figure * (100 + tolerance) / 100, in whole numbers.
  limit=$(( (figure * (100 + tolerance_percent)) / 100 ))
  if [ $(( measured * 100 )) -le $(( figure * (100 + tolerance_percent) )) ]; then
    verdict=ok
  else
    verdict="TOO MANY: more than $tolerance_percent% over the published $figure"
    failed=1
  fi
  echo "$profile: $measured instructions per step; published $figure, at most $limit: $verdict"
done
exit "$failed"
