# Sourced by the Go test scripts: what each needs before it runs Go.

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
