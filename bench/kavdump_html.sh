#!/usr/bin/env bash
# kavdump --html on one signal of 10^5, 10^6 and 10^7 samples timed as a run times them: the page's
# size against the budget of 11 bytes a sample plus 300 KB, kavdump's peak memory against the
# file's size plus 35 MiB, and the page's open and redraw times in Chromium (bench/kavdump_html.js).
#   bench/kavdump_html.sh build/kavdump build/tests/browser/browser_files [OTHER_KAVDUMP]
# With OTHER_KAVDUMP (another build, such as one of an earlier commit) its pages are timed in the
# same rounds, and each figure is also given as the ratio of this build's to the other's.
# Needs node, chromium and the npm packages of tests/browser (npm ci there).
set -euo pipefail
kavdump=$(realpath "$1")
files=$(realpath "$2")
other=${3:+$(realpath "$3")}
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
pages=()
for n in 100000 1000000 10000000; do
  "$files" --series "$n" "$dir/s$n.kav"
  start=$(date +%s.%N)
  peak=$( { /usr/bin/time -f '%M' "$kavdump" --html "$dir/s$n.kav" -o "$dir/s$n.html"; } 2>&1 )
  seconds=$(echo "$(date +%s.%N) - $start" | bc)
  file=$(stat -c %s "$dir/s$n.kav")
  page=$(stat -c %s "$dir/s$n.html")
  budget=$(( 11 * n + 300000 ))
  bound=$(( file / 1024 + 35 * 1024 ))
  printf 's%s.html: %d samples, page %d bytes (%.2f a sample; budget %d: %s); kavdump %.2f s, peak %d KiB (bound %d KiB: %s)\n' \
    "$n" "$n" "$page" "$(echo "$page / $n" | bc -l)" "$budget" "$([ "$page" -le "$budget" ] && echo met || echo NOT met)" \
    "$seconds" "$peak" "$bound" "$([ "$peak" -le "$bound" ] && echo met || echo NOT met)"
  pages+=("$dir/s$n.html")
  if [ -n "$other" ]; then
    "$other" --html "$dir/s$n.kav" -o "$dir/s$n.other.html"
    printf 's%s.other.html: page %d bytes\n' "$n" "$(stat -c %s "$dir/s$n.other.html")"
    pages+=("$dir/s$n.other.html")
  fi
  rm "$dir/s$n.kav"
done
node "$here/kavdump_html.js" "${pages[@]}"
