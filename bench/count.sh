#!/usr/bin/env bash
# Instructions per step of the model and of the bare arithmetic, counted by callgrind, which
# gives the same figure on a busy machine as on an idle one.
# Usage: bench/count.sh [path/to/step_bench]
set -euo pipefail
bench=${1:-build/bench/step_bench}
steps=100000
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

for what in BaselineStep FloorStep ModelStep; do
  valgrind --tool=callgrind --callgrind-out-file="$out/$what" \
    "$bench" --benchmark_filter="^Counted/BM_$what/" >/dev/null 2>&1
  total=$(callgrind_annotate --inclusive=yes "$out/$what" | awk -v f="::BM_$what(" \
    'index($0, f) && !done { gsub(",", "", $1); print $1; done = 1 }')
  setup=$(callgrind_annotate --inclusive=yes "$out/$what" | awk \
    'index($0, "SetUpOnce()") && !done { gsub(",", "", $1); print $1; done = 1 }')
  perStep=$(( (total - ${setup:-0}) / steps ))
  printf '%-14s %6d instructions per step\n' "$what" "$perStep"
done
