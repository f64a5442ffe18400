# Sourced by the Go test scripts: what each needs before it runs Go.

# The plugin's settings are the scripts' own, none the caller's.
unset "${!GRANTSMITH_@}"

# takeWork ARG...: with the script's arguments starting --work DIR, work=DIR
# and workShift=2, the arguments the script then shifts off; else work= and
# workShift=0.
takeWork() {
  work=
  workShift=0
  if [ "${1:-}" = --work ]; then
    work=$2
    workShift=2
  fi
}

# requireTools WHAT TOOL...: exits 77 (skipped) when a tool is missing, or 1
# under CI=true, where WHAT must run.
requireTools() {
  local what=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 && continue
    if [ "${CI:-}" = true ]; then
      echo "FAILED: $tool is not on PATH, and CI=true requires $what to run (scripts/install-deps.sh test installs it)" >&2
      exit 1
    fi
    echo "SKIPPED: $tool is not on PATH (install it to run $what)"
    exit 77
  done
}

# offlineGo WORK: Go offline and self-contained, nothing from the user's
# environment or the network; its caches below WORK.
offlineGo() {
  export GOPROXY=off GOFLAGS=-mod=mod GOWORK=off GO111MODULE=on GOENV=off GOSUMDB=off GOTOOLCHAIN=local
  export GOCACHE="$1/gocache" GOPATH="$1/gopath"
}

# makeScratch NAME: with $work set, makes it absolute and a fresh directory
# NAME.XXXXXX below it the scratch one; without, a temporary directory is
# both. The scratch directory goes at exit.
makeScratch() {
  if [ -n "$work" ]; then
    mkdir -p "$work" || exit 1
    work=$(cd "$work" && pwd)
    scratch=$(mktemp -d "$work/$1.XXXXXX") || exit 1
  else
    work=$(mktemp -d) || exit 1
    scratch=$work
  fi
  trap 'rm -rf "$scratch"' EXIT
}

# expandCases ARG...: sets inputs to the arguments, a directory standing for
# the input.json of each case below it.
expandCases() {
  inputs=()
  local arg f
  for arg in "$@"; do
    if [ -d "$arg" ]; then
      for f in "$arg"/*/input.json; do
        [ -f "$f" ] && inputs+=("$f")
      done
    else
      inputs+=("$arg")
    fi
  done
}
