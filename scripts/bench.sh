#!/usr/bin/env bash
# Performance benchmark: builds the plugin optimised, generates three host-shaped
# descriptions (2 500, 25 000 and 100 000 routes; about 9, 94 and 375 MB) into
# bench/out/, and prints, for each, the median wall time of `cat FILE | grantsmith`
# against `cat FILE | cat > /dev/null`, throughput, and peak memory against the
# target 1.25 x input + 16 MiB; the start-up time of a 1-route description
# against `exec /bin/true` in the same pipeline (target: at most 1.3 x); the
# same pipelines pinned to CPUs 0 and 1; the reader's micro-benchmark
# (bench/reader_bench.cc, Google Benchmark) on the 25 000-route description
# held in memory, in MB/s, in four layouts (compact, a space after ',' and
# ':', indented by two spaces, by tabs), each row beside simdjson On-Demand
# decoding the same fields of the same layout (where libsimdjson-dev is
# installed), with their ratio, in time and, where the processor's counters
# can be read, in user-space cycles and instructions; and collection alone
# (bench/collect_bench.cc) on each description decoded beforehand, per route.
#
# Usage: bash scripts/bench.sh
# Environment:
#   BENCH_SIZES    route counts to run (default "2500 25000 100000")
#   BENCH_RUNS     timed runs of each pipeline per input (default 7)
#   GRANTSMITH_BIN shell command to time instead of the built plugin, skipping the
#                  build and the perms.go check (e.g. "cat > /dev/null")
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
out="$root/bench/out"
run_dir="$out/run"   # the "Dir" of every generated description
gen=bench/gen_description.py
sizes=${BENCH_SIZES:-"2500 25000 100000"}
runs=${BENCH_RUNS:-7}

quietly() {  # runs a command, showing its output only if it fails
  local log
  log=$(mktemp)
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "bench: failed: $*" >&2
    exit 1
  fi
  rm -f "$log"
}

check=()
if [ -n "${GRANTSMITH_BIN:-}" ]; then
  plugin=$GRANTSMITH_BIN
  check=(--no-check)
  echo "bench: timing '$plugin' in place of the plugin (GRANTSMITH_BIN)" >&2
else
  quietly bash scripts/install-deps.sh bench
  echo "bench: building (cmake --preset default, target grantsmith)" >&2
  quietly cmake --preset default
  quietly cmake --build --preset default --target grantsmith
  targets=$(cmake --build --preset default --target help 2>/dev/null)
  for target in reader_bench collect_bench; do
    if grep -q "^$target:" <<<"$targets"; then
      quietly cmake --build --preset default --target "$target"
    fi
  done
  plugin=$(printf '%q' "$root/build/default/grantsmith")
fi

mkdir -p "$out" "$run_dir"
gen_hash=$(sha256sum "$gen" | cut -d' ' -f1)

# Generates bench/out/desc-N.json unless it is there and was made by this very
# generator for this N and Dir.
describe() {
  local n=$1 file="$out/desc-$1.json"
  local stamp="$file.stamp" want="$gen_hash $n $run_dir"
  if [ ! -f "$file" ] || [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    echo "bench: generating $n routes -> ${file#"$root"/}" >&2
    rm -f "$stamp"
    python3 "$gen" "$n" "$file" "$run_dir"
    printf '%s\n' "$want" >"$stamp"
  fi
}

describe 1
inputs=()
for n in $sizes; do
  describe "$n"
  inputs+=("$n=$out/desc-$n.json")
done

python3 bench/run_bench.py --plugin "$plugin" --dir "$run_dir" --runs "$runs" "${check[@]}" \
  --startup "$out/desc-1.json" "${inputs[@]}"

reader_bench=$root/build/default/bench/reader_bench
if [ -z "${GRANTSMITH_BIN:-}" ] && [ -x "$reader_bench" ]; then
  describe 25000
  echo
  echo "reader, 25 000-route description in memory, in four layouts (bench/reader_bench.cc):"
  echo "median of 5 rounds, the rounds of all rows interleaved at random; each row against simdjson On-Demand"
  echo "decoding the same fields of the same layout"
  # Interleaved, a drift in the machine's speed falls on every row alike
  # rather than on the rows run while it lasts, and the ratios hold.
  "$reader_bench" "$out/desc-25000.json" --benchmark_min_time=1 --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
    python3 -c '
import json, sys
medians = [b for b in json.load(sys.stdin)["benchmarks"] if b.get("aggregate_name") == "median"]
# In the order the rows were registered, not the order of the interleaved rounds.
rows = {b["run_name"]: b for b in sorted(medians, key=lambda b: b["family_index"])}
for name, b in rows.items():
    what, layout = name.split("/")[:2]
    yardstick = rows.get("simdjson_ondemand/" + layout)
    ratio = ""
    if yardstick and what != "simdjson_ondemand":
        ratio = "  %.2fx simdjson" % (b["real_time"] / yardstick["real_time"])
        # The processor's counts, where it lets them be read: instructions
        # hold from run to run, where time and cycles move with the machine.
        for counter in ("cycles", "instructions"):
            if counter in b and counter in yardstick:
                ratio += ", %.2fx its %s" % (b[counter] / yardstick[counter], counter)
    print("  %-30s %8.1f ms  %6.0f MB/s%s" % (name, b["real_time"], b["bytes_per_second"] / 1e6, ratio))
'
fi

collect_bench=$root/build/default/bench/collect_bench
if [ -z "${GRANTSMITH_BIN:-}" ] && [ -x "$collect_bench" ]; then
  files=()
  for n in $sizes; do files+=("$out/desc-$n.json"); done
  echo
  echo "collection alone, each description decoded beforehand (bench/collect_bench.cc), median of 5 rounds:"
  "$collect_bench" "${files[@]}" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=json 2>/dev/null |
    python3 -c '
import json, sys
rows = [b for b in json.load(sys.stdin)["benchmarks"] if b.get("aggregate_name") == "median"]
first = rows[0]["per_route"] if rows else 0
for b in rows:
    print("  %8s routes %9.2f ms  %6.0f ns a route  %.2fx the first" % (
        "{:,}".format(int(b["routes"])).replace(",", " "), b["real_time"], b["per_route"] * 1e9,
        b["per_route"] / first))
'
fi
