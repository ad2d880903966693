#!/usr/bin/env bash
# Instructions per step counted by callgrind, which gives the same figure on a busy machine as
# on an idle one:
# - in the step benchmark: the bare arithmetic, the floor and the model's step with logging;
# - in the whole process of the program built beside it (its tavrin), when it is built: a run
#   of 100001 steps less one of 10001, so that start-up, the results file and the exit drop
#   out. Both runs keep their logs' full 1000 rows, so both write files of the same size.
# Usage: bench/count.sh [path/to/step_bench] [--against 'COMMAND' ...]
#   --against 'COMMAND': a program of the user's counted the same way, with the step count
#     (10001, then 100001) as its last argument. COMMAND is split at blanks, without a shell;
#     words of the form NAME=value before the program set its environment.
#   e.g. bench/count.sh build-bench-all/bench/step_bench --against "KL_LOGALL=1 $kl"
set -euo pipefail
bench=build/bench/step_bench
if [[ $# -gt 0 && $1 != --against ]]; then
  bench=$1
  shift
fi
against=()
while [[ $# -gt 0 ]]; do
  if [[ $1 != --against || $# -lt 2 ]]; then
    echo "usage: bench/count.sh [path/to/step_bench] [--against 'COMMAND' ...]" >&2
    exit 2
  fi
  against+=("$2")
  shift 2
done
if [[ ! -x $bench ]]; then
  echo "no step benchmark at $bench; build with -DTAVRIN_BENCH=ON" >&2
  exit 2
fi
tavrin=$(cd "$(dirname "$bench")/.." && pwd)/tavrin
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

# The whole process's instructions of one command, run in a directory of its own with the
# assignments of the array env in its environment.
env=()
count_process() {
  local name=$1 dir
  shift
  dir=$(mktemp -d "$out/run.XXXXXX")
  (
    cd "$dir"
    for assignment in "${env[@]}"; do export "${assignment?}"; done
    exec valgrind --tool=callgrind --callgrind-out-file="$out/$name" "$@" \
      >/dev/null 2>"$out/$name.err"
  ) || {
    echo "'$*' failed:" >&2
    cat "$out/$name.err" >&2
    exit 2
  }
  awk '/^summary:/ { print $2 }' "$out/$name"
}

# Steps of the two runs: "-tf 2000" and "-tf 20000" take 10001 and 100001 steps.
readonly shortSteps=10001 longSteps=100001
if [[ -x $tavrin ]]; then
  short=$(count_process short "$tavrin" -tf 2000)
  long=$(count_process long "$tavrin" -tf 20000)
  printf '%-14s %6d instructions per step (the whole process, %s)\n' "WholeRun" \
    $(( (long - short) / (longSteps - shortSteps) )) "$tavrin"
else
  printf '%-14s    not counted: no %s built beside the step benchmark\n' "WholeRun" "$tavrin"
fi

for command in "${against[@]}"; do
  read -ra words <<<"$command"
  env=()
  while [[ ${#words[@]} -gt 1 && ${words[0]} =~ ^[A-Za-z_][A-Za-z0-9_]*= ]]; do
    env+=("${words[0]}")
    words=("${words[@]:1}")
  done
  short=$(count_process against-short "${words[@]}" "$shortSteps")
  long=$(count_process against-long "${words[@]}" "$longSteps")
  printf '%-14s %6d instructions per step (the whole process, %s)\n' "Against" \
    $(( (long - short) / (longSteps - shortSteps) )) "$command"
done
