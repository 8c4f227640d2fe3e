#!/bin/sh
# Runs every fuzz target for SECONDS (default 60), one after another, each
# from a copy of its seeds in BUILD/work/TARGET/corpus (the corpora grow
# there, never in fuzz/seeds). The keyed-file target and the command
# targets (export, report, summary, trend, chart: their seeds are fuzz/seeds/commands)
# also get seeds made afresh by today's code. Fails when any target found a
# crash, a sanitizer report, a leak, a hang (10 s for one input) or ran out
# of memory; what reproduces it is left in BUILD/crashes/TARGET/.
#   fuzz/run.sh BUILD [SECONDS]
set -u
build=$1
seconds=${2:-60}
src=$(cd "$(dirname "$0")" && pwd)
targets="key_decoder replay help keyed_file csv export report summary trend chart"
commands="export report summary trend chart"

seeds_of() {
  case $1 in
    export | report | summary | trend | chart) echo commands ;;
    *) echo "$1" ;;
  esac
}
for t in $targets; do
  mkdir -p "$build/work/$t/corpus" "$build/crashes/$t"
  cp "$src/seeds/$(seeds_of "$t")/"* "$build/work/$t/corpus/"
done
fresh=$build/work/fresh
rm -rf "$fresh"
mkdir -p "$fresh/keyed_file" "$fresh/commands"
"$build/keyed_file_seeds" "$fresh/keyed_file" "$fresh/commands" || exit 1
for t in keyed_file $commands; do
  for f in "$fresh/$(seeds_of "$t")/"*; do
    cp "$f" "$build/work/$t/corpus/fresh-${f##*/}"
  done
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
