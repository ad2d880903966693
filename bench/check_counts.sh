#!/usr/bin/env bash
# Holds the step to its published instruction counts: builds the step benchmark for each logging
# profile (Release, in build-bench-<profile>), counts the model's instructions per step with
# bench/count.sh (callgrind, so the figure is the same on a busy machine as on an idle one) and
# fails when a profile takes more than its published figure plus the tolerance.
# Usage: bench/check_counts.sh [PROFILE...]   (all four by default)
set -euo pipefail
cd "$(dirname "$0")/.."

# Where the published figures stand, and the one line that holds them: the first line of
# figures_file that contains figures_line. On it, each profile's figure is the last whole number
# after the profile's name in backticks and before the next ',', ';' or '|': "`time` 472 and
# 461," gives 461 (the count after the change the row reports), "`time` 461 |" gives 461 too.
figures_file=README.md
figures_line='instructions per step by profile'
tolerance_percent=2

profiles=("$@")
[ ${#profiles[@]} -gt 0 ] || profiles=(time states signals all)

line=$(grep -m1 -F -- "$figures_line" "$figures_file" || true)
if [ -z "$line" ]; then
  echo "bench/check_counts.sh: no line with '$figures_line' in $figures_file" >&2
  exit 2
fi

# The published figure of one profile, or nothing.
figure_of() {
  local after=${line#*\`$1\`}
  [ "$after" != "$line" ] || return 0
  after=${after%%[,;|]*}
  grep -oE '[0-9]+' <<<"$after" | tail -n 1
}

failed=0
for profile in "${profiles[@]}"; do
  figure=$(figure_of "$profile")
  if [ -z "$figure" ]; then
    echo "bench/check_counts.sh: no figure for \`$profile\` on the line of $figures_file: $line" >&2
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
