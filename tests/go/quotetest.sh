#!/usr/bin/env bash
# The differential test of the quoted form: the plugin's quoting (through
# quote_dump) against Go's strconv.Quote (quote/).
#
#   quotetest.sh [--work DIR] QUOTE_DUMP [-seeds N] [-seed S]
#
# Exits 0 when everything agreed, 1 on a mismatch, 77 (skipped) when go is
# missing. With CI=true a missing go is a failure.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/go_env.sh"
takeWork "$@"
shift "$workShift"
[ $# -ge 1 ] || {
  sed -n '5p' "${BASH_SOURCE[0]}" >&2
  exit 2
}
dump=$1
shift

requireTools "the quoting differential test" go
makeScratch quote
offlineGo "$work"

(cd "$here/quote" && go vet ./... && go build -o "$scratch/quote" .) || {
  echo "FAILED: the Go side does not vet or build" >&2
  exit 1
}
"$scratch/quote" -ours "$dump" "$@"
