#!/bin/sh
# Runs the benchmarks, then counts the syncs a durable store costs: each small
# mode of htb_bench runs under strace twice, with 200 stores and with none,
# and the difference is divided by 200 (the setup's syncs cancel out).
#   bench/run.sh BUILD_DIR
set -e
build=${1:-build}
bin="$build/htb_bench"
[ -x "$bin" ] || { echo "no $bin: build the target htb_bench first" >&2; exit 1; }

"$bin"

n=200
calls="fdatasync fsync sync_file_range msync"
out=$(mktemp)
trap 'rm -f "$out"' EXIT INT TERM

# Prints "fdatasync fsync sync_file_range msync" call counts for one run.
count() {
  strace -f -c -o "$out" -e trace=fdatasync,fsync,sync_file_range,msync "$bin" "$@" >/dev/null
  for c in $calls; do
    awk -v c="$c" '$NF == c { n = $4 } END { printf "%d ", n + 0 }' "$out"
  done
}

echo
echo "Syncs per durable store (strace -f -c; setup: a new file and one store)"
if ! strace -o /dev/null true >/dev/null 2>&1; then
  echo "  strace cannot trace here (ptrace not permitted): no counts"
  exit 0
fi
for mode in adds-only sqlite-inserts-only; do
  with=$(count --$mode $n)
  without=$(count --$mode 0)
  case $mode in
    adds-only) what="keyed file ADD" ;;
    *) what="SQLite INSERT" ;;
  esac
  set -- $with
  w_fdatasync=$1 w_fsync=$2 w_range=$3 w_msync=$4
  set -- $without
  awk -v what="$what" -v n=$n \
    -v a1="$w_fdatasync" -v a2="$w_fsync" -v a3="$w_range" -v a4="$w_msync" \
    -v b1="$1" -v b2="$2" -v b3="$3" -v b4="$4" 'BEGIN {
      printf "  %-16s %d stores: fdatasync %d, fsync %d, sync_file_range %d, msync %d\n", what, n, a1, a2, a3, a4
      printf "  %-16s setup only: fdatasync %d, fsync %d, sync_file_range %d, msync %d\n", "", b1, b2, b3, b4
      printf "  %-16s per store:  fdatasync %.2f, fsync %.2f, sync_file_range %.2f, msync %.2f; all %.2f\n", "",
        (a1 - b1) / n, (a2 - b2) / n, (a3 - b3) / n, (a4 - b4) / n, (a1 + a2 + a3 + a4 - b1 - b2 - b3 - b4) / n
    }'
done
