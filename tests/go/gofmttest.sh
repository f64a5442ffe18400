#!/usr/bin/env bash
# The test of gofmt's layout: the file grantsmith writes with
# GRANTSMITH_FORMAT=gofmt against what the gofmt binary prints for the file
# it writes in the fixed layout (layout/), over the given descriptions and
# generated ones with hostile field names and route keys.
#
#   gofmttest.sh [--work DIR] GRANTSMITH [LAYOUT_ARGS...]
#       LAYOUT_ARGS go to layout: -descriptions N, -seed S, -jobs J,
#       -save DIR and descriptions, a directory standing for the input.json
#       of each case below it. Without -save, the generated descriptions that
#       differ go to WORK/gofmt-mismatches, or without --work to
#       ./gofmt-mismatches.
#
# gofmt is the one of the go on PATH. Exits 0 when every file is gofmt's, 1
# on a difference, 77 (skipped) when go or gofmt is missing. With CI=true a
# missing one is a failure.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/go_env.sh"
takeWork "$@"
shift "$workShift"
[ $# -ge 1 ] || {
  sed -n '7,12p' "${BASH_SOURCE[0]}" >&2
  exit 2
}
grantsmith=$1
shift

requireTools "the gofmt layout test" go gofmt
makeScratch layout
offlineGo "$work"

gofmt=$(go env GOROOT)/bin/gofmt
[ -x "$gofmt" ] || gofmt=$(command -v gofmt)
# The layout reproduces Debian's Go 1.19; another release's gofmt may
# format differently, and the test then says so rather than pass.
echo "gofmt: $gofmt, of $(go version)"

(cd "$here/layout" && go vet ./... && go build -o "$scratch/layout" .) || {
  echo "FAILED: the Go side does not vet or build" >&2
  exit 1
}
expandCases "$@"
set -- "${inputs[@]}"
save=(-save "$work/gofmt-mismatches")
[ "$scratch" = "$work" ] && save=(-save "$PWD/gofmt-mismatches")
case " $* " in *" -save "*) save=() ;; esac
"$scratch/layout" -grantsmith "$grantsmith" -gofmt "$gofmt" "${save[@]}" "$@"
