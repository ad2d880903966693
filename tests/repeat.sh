#!/usr/bin/env bash
# Runs the whole suite of a build N times on a machine made busy on purpose, to show the tests
# that depend on timing or on each other: each run at -j twice the cores, its tests in a random
# order, while as many busy loops as there are cores run beside it. Nothing is retried; at the
# end each test that failed is listed with the number of runs it failed in.
# Usage: tests/repeat.sh N [BUILD_DIR]   (BUILD_DIR defaults to build)
set -euo pipefail

runs=${1:?usage: tests/repeat.sh N [BUILD_DIR]}
build=${2:-build}
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "tests/repeat.sh: N must be a whole number of 1 or more, found '$runs'" >&2
  exit 2
fi
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "tests/repeat.sh: $build holds no built tests; build it first" >&2
  exit 2
fi

cores=$(nproc)
logs="$build/repeat"
mkdir -p "$logs"
rm -f "$logs"/run-*.log

busy=()
stop_busy() {
  if [ ${#busy[@]} -gt 0 ]; then kill "${busy[@]}" 2>/dev/null || true; fi
  wait 2>/dev/null || true
}
trap stop_busy EXIT
for _ in $(seq "$cores"); do
  (while :; do :; done) &
  busy+=($!)
done

declare -A failed=()
failing_runs=0
start=$SECONDS
for run in $(seq "$runs"); do
  log="$logs/run-$run.log"
  status=0
  ctest --test-dir "$build" --no-tests=error --schedule-random -j "$((2 * cores))" \
    --output-on-failure >"$log" 2>&1 || status=$?
  # ctest lists each failed test after this line as "  42 - Suite.Name (Failed)".
  names=$(sed -n '/^The following tests FAILED:/,$ s/^[[:space:]]*[0-9][0-9]* - \(.*\) ([^()]*)$/\1/p' "$log")
  if [ "$status" -ne 0 ] && [ -z "$names" ]; then names="(ctest itself, status $status)"; fi
  count=0
  while IFS= read -r name; do
    [ -n "$name" ] || continue
    failed["$name"]=$(( ${failed["$name"]:-0} + 1 ))
    count=$((count + 1))
  done <<<"$names"
  [ "$count" -eq 0 ] || failing_runs=$((failing_runs + 1))
  echo "run $run of $runs: $(tail -n 40 "$log" | grep -m1 -E 'tests passed' || echo "status $status"); load $(cut -d' ' -f1 /proc/loadavg)"
done
stop_busy
trap - EXIT

echo "== $runs runs of $build in $((SECONDS - start)) s, at -j $((2 * cores)) beside $cores busy loops"
if [ ${#failed[@]} -eq 0 ]; then
  echo "no test failed"
  exit 0
fi
echo "failed tests (runs failed of $runs), logs in $logs:"
for name in "${!failed[@]}"; do
  printf '%6d  %s\n' "${failed[$name]}" "$name"
done | sort -k1,1nr -k2
echo "$failing_runs of $runs runs had a failing test"
exit 1
