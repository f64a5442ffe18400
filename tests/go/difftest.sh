#!/usr/bin/env bash
# The differential test of the input decoding: the plugin's binder (through
# model_dump, every kernel and way of reading) against an independent
# decoder built on Go's encoding/json (decode/), over generated documents
# and the given files.
#
#   difftest.sh [--work DIR] [--bend MODE] MODEL_DUMP [RUN_ARGS...]
#       RUN_ARGS go to `decode run`: -seeds N, -start S, -duration D,
#       -jobs J, -save DIR and documents to compare, a directory standing
#       for the input.json of each case below it (see decode/main.go).
#       Without -save, the documents of mismatches go to WORK/mismatches, or
#       without --work to ./difftest-mismatches.
#       With --bend, model_dump's error answers are bent (MODE columns or
#       kinds, see decode/bend.go), and the run passes only when every bent
#       document, and nothing else, is reported a mismatch.
#   difftest.sh [--work DIR] --unit
#       Runs the Go decoder's own tests.
#
# Exits 0 when everything agreed, 1 on a mismatch, 77 (skipped) when go is
# missing. With CI=true a missing go is a failure.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=
bend=
unit=
while [ $# -gt 0 ]; do
  case $1 in
    --work) work=$2; shift 2 ;;
    --bend) bend=$2; shift 2 ;;
    --unit) unit=1; shift ;;
    *) break ;;
  esac
done
[ -n "$unit" ] || [ $# -ge 1 ] || {
  sed -n '7,17p' "${BASH_SOURCE[0]}" >&2
  exit 2
}

. "$here/go_env.sh"
requireTools "the differential test" go

if [ -z "$work" ]; then
  work=$(mktemp -d) || exit 1
  trap 'rm -rf "$work"' EXIT
  save=(-save "$PWD/difftest-mismatches")
else
  mkdir -p "$work" || exit 1
  work=$(cd "$work" && pwd)
  save=(-save "$work/mismatches")
fi

offlineGo "$work"

if [ -n "$unit" ]; then
  cd "$here/decode" && go vet ./... && go test -count=1 ./...
  exit
fi

(cd "$here/decode" && go vet ./... && go build -o "$work/decode" .) || {
  echo "FAILED: the Go decoder does not vet or build" >&2
  exit 1
}
dump=$1
shift
expandCases "$@"
set -- "${inputs[@]}"
case " $* " in *" -save "*) save=() ;; esac
[ -z "$bend" ] || set -- -bend "$bend" "$@"
exec "$work/decode" run -ours "$dump" "${save[@]}" "$@"
