#!/usr/bin/env bash
# kavdump on large results files: peak resident memory against the file's size, and wall time
# at two sizes to show that it grows linearly. Five kinds of file, each of about SIZE MB:
#   numeric  one double matrix "x" of SIZE MB
#   names    one 1 x 0 struct with SIZE MB of 64-byte field names
#   short    the same with 8-byte field names: the most names a file of that size holds
#   empty    SIZE MB of empty 0 x 0 double matrices (56 bytes each), all named "e"
#   tiny     SIZE MB of 1 x 1 double matrices (64 bytes each), each of a name of its own
# The goal: peak memory at most the file's size plus 35 MiB (for --compare, which maps the file
# twice, the two files' sizes), and time linear in the size. --compare compares a file with
# itself; --compare-other compares tiny with a file of the same variables in the reverse order,
# which it pairs through an index of their names' hashes: at most 5 s at 400 MB.
#
# Usage: bench/kavdump.sh [path/to/kavdump] [SIZE]    (defaults: build/kavdump, 100)
# KINDS="names short" limits the run to those kinds of file. FORMAT_LOOP=path/to/format_loop
# also times that loop (bench/format_loop.cpp) on the numeric file, the floor of --csv and -v.
# Needs /usr/bin/time and python3 (to write the files).
set -euo pipefail

kavdump=${1:-build/kavdump}
size_mb=${2:-100}
if [[ ! -x $kavdump ]]; then
  echo "no executable at $kavdump; build it first or pass its path" >&2
  exit 2
fi
for tool in /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done

workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT

# make_file KIND MB PATH: writes a results file of that kind and about that size.
make_file() {
  python3 - "$1" "$2" "$3" <<'PY'
import struct, sys
kind, mb, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
target = mb * 1000 * 1000

def element(etype, data):
    if len(data) <= 4:
        return struct.pack('<I', etype | (len(data) << 16)) + data.ljust(4, b'\0')
    pad = (8 - len(data) % 8) % 8
    return struct.pack('<II', etype, len(data)) + data + b'\0' * pad

# A matrix element's bytes up to its data; extra is the size of the data written after them.
def matrix(flags, dims, name, rest, extra=0):
    content = (element(6, struct.pack('<II', flags, 0)) +
               element(5, struct.pack('<%di' % len(dims), *dims)) + element(1, name) + rest)
    return struct.pack('<II', 14, len(content) + extra) + content

header = b'KAVREN 5.0 KAV-file'.ljust(124, b' ') + b'\x00\x01IM'
with open(path, 'wb') as out:
    out.write(header)
    if kind == 'numeric':
        n = target // 8
        out.write(matrix(6, [n, 1], b'x', struct.pack('<II', 9, n * 8), n * 8))
        chunk = struct.pack('<d', 0.5) * (1 << 17)
        left = n * 8
        while left > 0:
            out.write(chunk[:min(left, len(chunk))])
            left -= min(left, len(chunk))
    elif kind in ('names', 'short'):
        slot = 64 if kind == 'names' else 8
        n = target // slot
        slots = b''.join(('%x' % i).encode().ljust(slot, b'\0') for i in range(n))
        out.write(matrix(2, [1, 0], b's', element(5, struct.pack('<i', slot)) + element(1, slots)))
    elif kind == 'empty':
        one = matrix(6, [0, 0], b'e', element(9, b''))
        out.write(one * (target // len(one)))
    else:
        one = lambda i: matrix(6, [1, 1], ('%07x' % i).encode(), element(9, struct.pack('<d', i)))
        n = target // len(one(0))
        order = range(n - 1, -1, -1) if kind == 'reversed' else range(n)
        out.write(b''.join(one(i) for i in order))
PY
}

# measure ARGS...: "seconds peak-KiB" of one run of kavdump (of the loop for "loop PATH"), its
# output thrown away.
measure() {
  local program=$kavdump
  if [[ $1 == loop ]]; then
    program=$FORMAT_LOOP
    set -- print "$2"
  fi
  /usr/bin/time -f '%e %M' -o "$workdir/time.txt" "$program" "$@" >/dev/null 2>"$workdir/err.txt" || {
    local status=$?
    [[ $status == 1 && $1 == --compare ]] || { cat "$workdir/err.txt" >&2; exit 1; }
  }
  cat "$workdir/time.txt"
}

half_mb=$((size_mb / 2))
printf '%-8s %-10s %10s %12s %14s %8s %12s %8s\n' file mode "size MiB" "peak MiB" "peak - files" goal \
  "s at $size_mb MB" "x / half"
for kind in ${KINDS:-numeric names short empty tiny}; do
  make_file "$kind" "$size_mb" "$workdir/$kind.kav"
  make_file "$kind" "$half_mb" "$workdir/${kind}_half.kav"
  bytes=$(stat -c %s "$workdir/$kind.kav")
  modes=("--check" "list" "--compare")
  [[ $kind == numeric ]] && modes+=("--csv" "-v" "--plot")
  [[ $kind == numeric && -n ${FORMAT_LOOP:-} ]] && modes+=("loop")
  if [[ $kind == tiny ]]; then
    make_file reversed "$size_mb" "$workdir/${kind}_other.kav"
    make_file reversed "$half_mb" "$workdir/${kind}_half_other.kav"
    modes+=("--compare-other")
  fi
  for mode in "${modes[@]}"; do
    args() {
      case $mode in
        list) echo "$1" ;;
        --compare) echo "--compare $1 $1" ;;
        --compare-other) echo "--compare $1 ${1%.kav}_other.kav" ;;
        --csv|-v|--plot) echo "$mode x $1" ;;
        loop) echo "loop $1" ;;
        *) echo "$mode $1" ;;
      esac
    }
    # shellcheck disable=SC2046
    read -r seconds peak < <(measure $(args "$workdir/$kind.kav"))
    # shellcheck disable=SC2046
    read -r half_seconds _ < <(measure $(args "$workdir/${kind}_half.kav"))
    awk -v k="$kind" -v m="$mode" -v b="$bytes" -v p="$peak" -v s="$seconds" -v h="$half_seconds" 'BEGIN {
      size = b / 1048576; peak = p / 1024; over = peak - size * (m ~ /^--compare/ ? 2 : 1)
      ratio = h > 0 ? sprintf("%.2f", s / h) : "-"
      printf "%-8s %-10s %10.1f %12.1f %14.1f %8s %12.2f %8s\n", k, m, size, peak, over,
             over <= 35 ? "met" : "MISSED", s, ratio }'
  done
  rm -f "$workdir/$kind"*.kav
done
