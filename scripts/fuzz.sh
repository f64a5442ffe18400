#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset, clang) and runs each of them for
# SECONDS (default 60), side by side, with the dictionary and seeds: every
# fixture's input.json, the example description and the committed
# fuzz/corpus/ (extra seeds and the regression inputs of past findings).
#
# Inputs that add coverage are kept in build/fuzz/run/corpus/TARGET across
# runs. A finding (crash, broken rule, leak, timeout, memory limit) is written
# to build/fuzz/run/findings/TARGET/ and makes the script fail; copy it into
# fuzz/corpus/ so that the normal tests replay it (test fuzz_regressions).
#
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
targets=(fuzz_reader fuzz_kernels fuzz_run)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

work=build/fuzz/run
seeds=$work/seeds
rm -rf "$seeds"
mkdir -p "$seeds"
for input in tests/cases/*/input.json; do
  cp "$input" "$seeds/case-$(basename "$(dirname "$input")").json"
done
cp examples/description.json "$seeds/example.json"

for target in "${targets[@]}"; do
  corpus=$work/corpus/$target
  findings=$work/findings/$target
  rm -rf "$findings"
  mkdir -p "$corpus" "$findings"
  flags=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1
         -dict=fuzz/grantsmith.dict -artifact_prefix="$findings/")
  # The whole run prints a warning per public route; libFuzzer keeps its own
  # output (and the target keeps its messages) when standard error is closed.
  [ "$target" = fuzz_run ] && flags+=(-close_fd_mask=2)
  (
    start=$(date +%s.%N)
    rc=0
    "build/fuzz/fuzz/$target" "${flags[@]}" "$corpus" "$seeds" fuzz/corpus >"$work/$target.log" 2>&1 || rc=$?
    end=$(date +%s.%N)
    echo "$rc $start $end" >"$work/$target.result"
  ) &
done
wait

failed=0
for target in "${targets[@]}"; do
  read -r rc start end <"$work/$target.result"
  log=$work/$target.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
  findings=$(find "$work/findings/$target" -type f | sort)
  if [ "$rc" -ne 0 ] || [ -n "$findings" ]; then
    failed=1
    echo "== $target: FINDING (exit status $rc) after ${runs:-?} executions in ${elapsed} s; log $log"
    grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse)|Uses: [0-9]+$' "$log" | tail -n 60
    [ -n "$findings" ] && printf 'finding: %s\n' $findings
  else
    echo "== $target: clean, ${runs} executions in ${elapsed} s"
  fi
done
exit "$failed"
