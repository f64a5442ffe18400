#!/usr/bin/env bash
# Proves that the registry file grantsmith writes compiles as Go and reads
# back to exactly the tables that collection produced.
#
#   roundtrip.sh [--work DIR] GRANTSMITH DUMP_TABLES INPUT...
#       INPUT is an input.json or a directory of NAME/input.json cases. Each
#       case whose status file (beside input.json) is not 0 is skipped; a
#       setup.sh beside it runs first in the case's working directory. The
#       generated perms.go is compiled into the readback program, vetted and
#       run; its output must equal what dump_tables prints for the same input.
#   roundtrip.sh [--work DIR] --readback PERMS_GO EXPECTED...
#       Pairs of a hand-written perms.go and the exact readback output it must
#       give; checks the readback program itself.
#
# Exits 0 when all ran cases passed, 1 on any failure, 77 (skipped) when go
# is missing or no case ran. With CI=true a missing go is a failure.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/go_env.sh"
takeWork "$@"
shift "$workShift"
mode=roundtrip
if [ "${1:-}" = --readback ]; then
  mode=readback
  shift
fi

usage() {
  sed -n '5,16p' "${BASH_SOURCE[0]}" >&2
  exit 2
}

requireTools "the Go roundtrip" go

makeScratch run

offlineGo "$work"

passed=0
failed=0
skipped=0

fail() {
  echo "FAIL $1: $2"
  failed=$((failed + 1))
}

# Shows canonical tables with the hex decoded, one entry a line, for diffs.
decoded() {
  python3 -c '
import json, sys
doc = json.loads(open(sys.argv[1]).read())
b = lambda x: repr(bytes.fromhex(x))[1:]
for p in doc["perms"]: print("perm", *map(b, p))
for r in doc["routePerms"]: print("route", *map(b, r))
for key, req, resp in doc["fieldPerms"]:
    print("field", b(key))
    for f, c in req: print("  request", b(f), b(c))
    for f, c in resp: print("  response", b(f), b(c))
' "$1" 2>&1 || cat "$1"
}

# readback PERMS_GO DIR: builds the readback program around PERMS_GO in DIR,
# vets it and writes its output to DIR/got.json.
readback() {
  local src=$1 dir=$2
  cp -r "$here/readback" "$dir/mod" &&
    mkdir -p "$dir/mod/internal/perms" &&
    cp "$src" "$dir/mod/internal/perms/perms.go" || return 1
  (
    cd "$dir/mod" &&
      go mod edit -replace="github.com/grantsmith/wardkit=$here/wardkit" &&
      go vet ./... &&
      go build -o "$dir/readback" .
  ) >"$dir/go.log" 2>&1 && "$dir/readback" >"$dir/got.json" 2>>"$dir/go.log"
}

# failBuild NAME WHAT DIR: reports a perms.go that does not vet, build or run.
failBuild() {
  fail "$1" "$2 does not vet, build or run"
  sed 's/^/    /' "$3/go.log" 2>/dev/null
}

# compare NAME WANT GOT WANTLABEL
compare() {
  local name=$1 want=$2 got=$3
  if cmp -s "$want" "$got"; then
    echo "PASS $name"
    passed=$((passed + 1))
  else
    fail "$name" "Go reads back different tables (- $4, + read back)"
    diff -u <(decoded "$want") <(decoded "$got") | tail -n +3 | sed 's/^/    /'
  fi
}

# The Dir of a document, as the decoder picks it: the last member whose key
# is Dir in any case. Prints nothing for a missing or null Dir.
inputDir() {
  python3 -c '
import json, sys
doc = json.loads(open(sys.argv[1], "rb").read().decode("utf-8", "replace"),
                 object_pairs_hook=lambda pairs: pairs)
value = None
if isinstance(doc, list):
    for k, v in doc:
        if k.lower() == "dir":
            value = v
if isinstance(value, str):
    print(value)
' "$1"
}

runCase() {
  local input=$1 grantsmith=$2 dump=$3
  local caseDir name status dir out line path
  caseDir=$(dirname "$input")
  name=$(basename "$caseDir")
  if [ -f "$caseDir/status" ]; then
    status=$(tr -d ' \n' <"$caseDir/status")
    if [ "$status" != 0 ]; then
      echo "SKIP $name (expected status $status)"
      skipped=$((skipped + 1))
      return
    fi
  fi
  dir=$(inputDir "$input") || {
    fail "$name" "cannot read Dir from $input"
    return
  }
  case $dir in
  /*)
    echo "SKIP $name (absolute Dir $dir would write outside the scratch directory)"
    skipped=$((skipped + 1))
    return
    ;;
  esac
  out=$(mktemp -d "$scratch/$name.XXXXXX")
  mkdir "$out/cwd"
  if [ -f "$caseDir/setup.sh" ] && ! (cd "$out/cwd" && sh "$caseDir/setup.sh") >"$out/setup.log" 2>&1; then
    fail "$name" "setup.sh failed"
    sed 's/^/    /' "$out/setup.log"
    return
  fi
  if ! (cd "$out/cwd" && "$grantsmith" <"$input" >"$out/stdout" 2>"$out/stderr"); then
    fail "$name" "grantsmith failed"
    sed 's/^/    /' "$out/stderr"
    return
  fi
  # The success line names the file that was written.
  line=$(cat "$out/stdout")
  path=$(printf '%s\n' "$line" | sed -nE '1s/^grantsmith: generated (.*) \([0-9]+ perms, [0-9]+ routes, [0-9]+ field maps\)$/\1/p')
  if [ -z "$path" ] || [ "$(printf '%s\n' "$line" | wc -l)" != 1 ]; then
    fail "$name" "unexpected standard output: $line"
    return
  fi
  case $path in /*) ;; *) path=$out/cwd/$path ;; esac
  if [ ! -f "$path" ]; then
    fail "$name" "the success line names $path, which does not exist"
    return
  fi
  if ! "$dump" <"$input" >"$out/want.json" 2>"$out/dump.err"; then
    fail "$name" "dump_tables failed"
    sed 's/^/    /' "$out/dump.err"
    return
  fi
  if ! readback "$path" "$out"; then
    failBuild "$name" "the generated perms.go" "$out"
    return
  fi
  compare "$name" "$out/want.json" "$out/got.json" collected
}

if [ $mode = readback ]; then
  [ $# -ge 2 ] && [ $(($# % 2)) = 0 ] || usage
  while [ $# -gt 0 ]; do
    name=readback:$(basename "$(dirname "$1")")
    out=$(mktemp -d "$scratch/readback.XXXXXX")
    if readback "$1" "$out"; then
      compare "$name" "$2" "$out/got.json" expected
    else
      failBuild "$name" "$1" "$out"
    fi
    shift 2
  done
else
  [ $# -ge 3 ] || usage
  grantsmith=$1 dump=$2
  shift 2
  for exe in "$grantsmith" "$dump"; do
    [ -x "$exe" ] || {
      echo "FAILED: $exe is not an executable" >&2
      exit 1
    }
  done
  grantsmith=$(cd "$(dirname "$grantsmith")" && pwd)/$(basename "$grantsmith")
  expandCases "$@"
  for input in "${inputs[@]}"; do
    [ -f "$input" ] || {
      fail "$input" "no such file"
      continue
    }
    runCase "$(cd "$(dirname "$input")" && pwd)/$(basename "$input")" "$grantsmith" "$dump"
  done
fi

echo "roundtrip: $passed passed, $failed failed, $skipped skipped"
if [ $failed -gt 0 ]; then
  exit 1
fi
if [ $passed = 0 ]; then
  echo "SKIPPED: no case ran"
  exit 77
fi
exit 0
