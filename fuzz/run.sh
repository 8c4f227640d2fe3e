#!/bin/sh
# Runs every fuzz target for SECONDS (default 60), one after another, each
# from a copy of its seeds in BUILD/work/TARGET/corpus (the corpora grow
# there, never in fuzz/seeds). The keyed-file target also gets seeds made
# afresh by today's code. Fails when any target found a crash, a sanitizer
# report, a leak, a hang (10 s for one input) or ran out of memory; what
# reproduces it is left in BUILD/crashes/TARGET/.
#   fuzz/run.sh BUILD [SECONDS]
set -u
build=$1
seconds=${2:-60}
src=$(cd "$(dirname "$0")" && pwd)
targets="key_decoder replay help keyed_file csv"

for t in $targets; do
  mkdir -p "$build/work/$t/corpus" "$build/crashes/$t"
  cp "$src/seeds/$t/"* "$build/work/$t/corpus/"
done
mkdir -p "$build/work/keyed_file/fresh"
"$build/keyed_file_seeds" "$build/work/keyed_file/fresh" || exit 1
for f in "$build/work/keyed_file/fresh/"*; do
  cp "$f" "$build/work/keyed_file/corpus/fresh-${f##*/}"
done

status=0
for t in $targets; do
  dict=""
  [ -f "$src/$t.dict" ] && dict="-dict=$src/$t.dict"
  log=$build/work/$t/log
  # shellcheck disable=SC2086
  "$build/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/crashes/$t/" $dict \
    "$build/work/$t/corpus" >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  if [ "$rc" -eq 0 ]; then
    echo "fuzz $t: ok, ${runs:-?} inputs in ${seconds}s"
    continue
  fi
  status=1
  echo "fuzz $t: FAILED (exit $rc), log $log"
  grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|[a-z ]+: .*$)' "$log" | grep -v '^INFO' | head -5
  sed -n 's/.*Test unit written to /  reproducer: /p' "$log"
done
[ "$status" -eq 0 ] || echo "reproducers are kept in $build/crashes/"
exit $status
