#!/usr/bin/env bash
# Runs the reader's fuzz target for a bounded time over a corpus seeded from the given dirs.
# Usage: tools/fuzz/run_fuzz.sh BUILD_DIR SECONDS SEED_DIR...
# BUILD_DIR must be configured with -DTAVRIN_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++.
# Exits non-zero when the fuzzer reports a finding (crash, leak, sanitizer error, timeout).
# The target feeds arbitrary bytes to the reader and to kavdump's listing, values, CSV, table,
# plot and compare output, and counts a plot coordinate that is not a number as a finding. The
# tests leave the files they write as seeds:
#   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTAVRIN_FUZZ=ON
#   cmake --build build-fuzz --target kav_reader_fuzz
#   TAVRIN_SEED_DIR=$PWD/build/seeds ctest --test-dir build
#   tools/fuzz/run_fuzz.sh build-fuzz 60 build/seeds
set -euo pipefail

if [[ $# -lt 2 ]]; then
  echo "Usage: $0 BUILD_DIR SECONDS SEED_DIR..." >&2
  exit 2
fi
build_dir=$1
seconds=$2
shift 2

fuzzer="$build_dir/tools/kav_reader_fuzz"
if [[ ! -x "$fuzzer" ]]; then
  echo "$0: $fuzzer not found; build it with -DTAVRIN_FUZZ=ON and clang++" >&2
  exit 2
fi

corpus=$(mktemp -d "${TMPDIR:-/tmp}/kav_corpus.XXXXXX")
artifacts="$build_dir/fuzz-artifacts"
mkdir -p "$artifacts"
trap 'rm -rf "$corpus"' EXIT

for seeds in "$@"; do
  if [[ -d "$seeds" ]]; then
    find "$seeds" -type f -exec cp -t "$corpus" {} +
  fi
done
echo "fuzzing for ${seconds}s from $(find "$corpus" -type f | wc -l) seeds"

# The files of a long run hold hundreds of kilobytes; let inputs grow that far.
"$fuzzer" "$corpus" -max_total_time="$seconds" -max_len=262144 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$artifacts/" -print_final_stats=1
