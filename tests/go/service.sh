#!/usr/bin/env bash
# The README's walk-through from a Go service's side, its blocks run as
# written: a service module whose wardkit library lives at another import
# path builds against a file generated with GRANTSMITH_IMPORT_PATH set (and
# not against one generated without it), so does one whose library is at
# major version 2, the capture wrapper keeps the description and the
# status, and the CI checks (the one-run check, the regeneration, the format
# gate with GRANTSMITH_FORMAT=gofmt) pass and fail when they should, on a
# description captured on another machine: its Dir is a path that does not
# exist here.
#
#   service.sh [--work DIR] GRANTSMITH README
#
# Exits 0 when every step passed, 1 on a failure, 77 (skipped) without go,
# gofmt or git; with CI=true a missing one is a failure.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/go_env.sh"
takeWork "$@"
shift "$workShift"
[ $# = 2 ] || { echo "usage: service.sh [--work DIR] GRANTSMITH README" >&2; exit 2; }
grantsmith=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
readme=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")

requireTools "the service walk-through" go gofmt git

makeScratch service

# Offline, self-contained Go and git: nothing from the user's set-up or the network.
offlineGo "$work"
export GIT_CONFIG_NOSYSTEM=1 HOME="$scratch/home"
mkdir -p "$HOME"
git config --global user.name test && git config --global user.email test@example.org &&
  git config --global init.defaultBranch main || exit 1

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
pass() { echo "PASS: $*"; }

. "$here/../readme_blocks.sh"
for name in go.mod register.go capture ci check-current gofmt; do
  [ -n "$(block "$name")" ] || { echo "FAILED: the README has no tested block $name" >&2; exit 1; }
done

libraryPath=corp.example/platform/wardkit
# The library's stub, moved to the other path.
cp -r "$here/wardkit" "$scratch/wardkit" &&
  sed -i "s|^module .*|module $libraryPath|" "$scratch/wardkit/go.mod" || exit 1

svc=$scratch/yourservice
mkdir -p "$svc"
block go.mod >"$svc/go.mod"
block register.go >"$svc/register.go"
# The engine: counts what it was given, so the run shows the tables arrived.
cat >"$svc/main.go" <<'GO'
package main

import (
	"fmt"

	"corp.example/platform/wardkit"
)

type countingEngine struct{ perms, routes, fieldMaps int }

func (e *countingEngine) RegisterPerms(p []wardkit.PermDecl)           { e.perms = len(p) }
func (e *countingEngine) RegisterRoutePerms(r []wardkit.RoutePermDecl) { e.routes = len(r) }
func (e *countingEngine) RegisterFieldPerms(f map[string]wardkit.FieldPermMap) {
	e.fieldMaps = len(f)
}

func main() {
	engine := &countingEngine{}
	registerPerms(engine)
	fmt.Printf("%d perms, %d routes, %d field maps\n", engine.perms, engine.routes, engine.fieldMaps)
}
GO
# Captured on a developer's machine: its Dir is theirs.
elsewhere=/home/someone-else/checkout
if [ -e "$elsewhere" ]; then
  echo "FAILED: $elsewhere exists here, so a run that wrote there would not show" >&2
  exit 1
fi
cat >"$svc/description.json" <<JSON
{"Dir": "$elsewhere", "Api": {"Service": {"Groups": [{"Routes": [
  {"Method": "get", "Path": "/user/info", "Handler": "UserInfo",
   "AtDoc": {"Properties": {"perm": "api:user:read", "summary": "查看用户"}},
   "ResponseType": {"Members": [{"Name": "Phone", "Tag": "\`json:\"phone\" perm:\"api:user:phone\"\`"},
                                {"Name": "IdCard", "Tag": "\`json:\"id_card\" perm:\"api:user:id_card\"\`"}]}},
  {"Method": "post", "Path": "/login", "Handler": "Login", "AtDoc": {"Properties": {"public": "true"}}}
]}]}}}
JSON

# host [DIR]: the host's stand-in, which runs the plugin found on PATH with
# the description, from the module's root (the service's by default), the
# output root named as the README says.
host() { (cd "${1:-$svc}" && GRANTSMITH_DIR=. grantsmith <description.json); }
# buildService [DIR]: vets, builds and runs the service; prints what it
# registered.
buildService() { (cd "${1:-$svc}" && go vet ./... && go build -o service . && ./service) 2>&1; }

# 1. Generated through the capture wrapper, with the import path set.
mkdir -p "$scratch/capture"
block capture | sed "s|/usr/bin/grantsmith|$grantsmith|" >"$scratch/capture/grantsmith"
chmod +x "$scratch/capture/grantsmith"
export GRANTSMITH_CAPTURE="$scratch/captured.json"
if ! out=$(GRANTSMITH_IMPORT_PATH=$libraryPath PATH="$scratch/capture:$PATH" host 2>&1); then
  fail "the run through the capture wrapper failed: $out"
elif ! cmp -s "$svc/description.json" "$GRANTSMITH_CAPTURE"; then
  fail "the captured description differs from what was written"
elif ! built=$(buildService); then
  fail "the service does not build against the file generated with GRANTSMITH_IMPORT_PATH:"$'\n'"$built"
elif [ "$built" != "4 perms, 1 routes, 1 field maps" ]; then
  fail "the service registered: $built"
else
  pass "a service whose library is $libraryPath builds against the generated file and registers its tables"
fi
# The wrapper keeps grantsmith's status and still keeps the description.
if printf '{"Dir": [' | PATH="$scratch/capture:$PATH" grantsmith >/dev/null 2>&1; then
  fail "the capture wrapper hid a failing run"
elif [ "$(cat "$GRANTSMITH_CAPTURE")" != '{"Dir": [' ]; then
  fail "the capture wrapper did not keep the faulty description"
else
  pass "the capture wrapper keeps a failing run's status and its input"
fi
unset GRANTSMITH_CAPTURE

# 2. Without the variable the file imports the built-in path, which this
#    service does not provide: the variable is what makes it build.
# The binary as the walk-through names it, whatever the file given is called
# (under emulation it is a script that starts the emulator).
mkdir -p "$scratch/bin"
ln -sf "$grantsmith" "$scratch/bin/grantsmith"
export PATH="$scratch/bin:$PATH"
host >/dev/null 2>&1
if built=$(buildService); then
  fail "the service also builds with the built-in import path, so the check above proves nothing"
elif [[ $built != *github.com/grantsmith/wardkit* ]]; then
  fail "the build without the variable failed for another reason: $built"
else
  pass "without GRANTSMITH_IMPORT_PATH the same service does not build"
fi

# 2b. A library at major version 2: its module path ends in /v2, its package
#     is still wardkit, and a file importing that path builds.
v2Path=$libraryPath/v2
v2svc=$scratch/v2service
cp -r "$here/wardkit" "$scratch/wardkit-v2" &&
  sed -i "s|^module .*|module $v2Path|" "$scratch/wardkit-v2/go.mod" && mkdir -p "$v2svc" || exit 1
block go.mod | sed "s|^require $libraryPath v0.0.0|require $v2Path v2.0.0|; s|^replace $libraryPath => ../wardkit|replace $v2Path => ../wardkit-v2|" >"$v2svc/go.mod"
for file in register.go main.go; do sed "s|\"$libraryPath\"|\"$v2Path\"|" "$svc/$file" >"$v2svc/$file"; done
cp "$svc/description.json" "$v2svc/" || exit 1
if ! out=$(GRANTSMITH_IMPORT_PATH=$v2Path host "$v2svc" 2>&1); then
  fail "the run with the import path $v2Path failed: $out"
elif ! grep -q "^import \"$v2Path\"$" "$v2svc/internal/perms/perms.go"; then
  fail "the file does not import $v2Path"
elif ! built=$(buildService "$v2svc"); then
  fail "a service whose library is $v2Path does not build against the generated file:"$'\n'"$built"
elif [ "$built" != "4 perms, 1 routes, 1 field maps" ]; then
  fail "the service of $v2Path registered: $built"
else
  pass "a service whose library is $v2Path builds against the generated file"
fi

export GRANTSMITH_IMPORT_PATH=$libraryPath
host >/dev/null 2>&1

# 3. The committed file is current: passes as committed, fails after a change.
(cd "$svc" && git init -q && rm -f service && git add . && git commit -qm service) || exit 1
runBlock() { (cd "$svc" && bash -e -c "$(block "$1")") >"$scratch/$1.log" 2>&1; }
if runBlock check-current; then
  pass "check-current passes on the committed file"
else
  fail "check-current fails on the committed file: $(cat "$scratch/check-current.log")"
fi
sed -i 's|"summary": "查看用户"|"summary": "读取用户"|' "$svc/description.json"
if runBlock check-current; then
  fail "check-current passes though the description changed"
elif ! grep -q '^+.*读取用户' "$scratch/check-current.log"; then
  fail "check-current failed without showing the difference: $(cat "$scratch/check-current.log")"
else
  pass "check-current fails and shows the difference after the description changed"
fi
(cd "$svc" && git checkout -q -- . && git clean -qfd)

# 4. The format gate: the file generated in gofmt's layout passes it (and
#    in the fixed one does not, so the setting is what makes it pass); an
#    unformatted file fails it.
if runBlock gofmt || ! grep -q internal/perms/perms.go "$scratch/gofmt.log"; then
  fail "the format gate passes the fixed layout, so it does not show what GRANTSMITH_FORMAT does: $(cat "$scratch/gofmt.log")"
elif ! GRANTSMITH_FORMAT=gofmt host >/dev/null 2>&1 || ! runBlock gofmt; then
  fail "the format gate fails on the file generated with GRANTSMITH_FORMAT=gofmt: $(cat "$scratch/gofmt.log")"
else
  printf 'package main\nfunc  badlyFormatted() {}\n' >"$svc/unformatted.go"
  (cd "$svc" && git add unformatted.go)
  if runBlock gofmt || ! grep -q unformatted.go "$scratch/gofmt.log"; then
    fail "the format gate lets an unformatted file through: $(cat "$scratch/gofmt.log")"
  else
    pass "the format gate passes the file generated with GRANTSMITH_FORMAT=gofmt and catches another"
  fi
  (cd "$svc" && git rm -qf unformatted.go && git checkout -q -- .)
fi

# 5. The one run of CI: passes on the committed file; fails on a stale or
#    missing one with the difference, on a warning with the count, on a
#    faulty description; every time it shows why, leaves the work tree as it
#    was and writes nothing where the description's Dir points.
treeState() { (cd "$svc" && git status --porcelain --untracked-files=all && ls -l --time-style=full-iso internal/perms 2>&1); }
ciCase() {  # WANT(pass|fail) WHAT PATTERN: the block on the work tree as it stands
  local before
  before=$(treeState)
  if runBlock ci; then got=pass; else got=fail; fi
  if [ "$got" != "$1" ]; then
    fail "ci: $2: the step should $1: $(cat "$scratch/ci.log")"
  elif ! grep -q -- "$3" "$scratch/ci.log"; then
    fail "ci: $2: its output lacks $3: $(cat "$scratch/ci.log")"
  elif [ "$(treeState)" != "$before" ]; then
    fail "ci: $2: the step changed the work tree: $(treeState)"
  elif [ -e "$elsewhere" ]; then
    fail "ci: $2: the step wrote below the description's Dir"
  else
    pass "ci: $2"
  fi
  (cd "$svc" && git checkout -q -- . && git clean -qfd)
}
ciCase pass "the committed file is current" '^grantsmith: internal/perms/perms.go is up to date'
sed -i 's|"perm": "api:user:read"|"perm": "api:user:list"|' "$svc/description.json"
ciCase fail "a perm changed in the description: the difference shown" '^+.*"api:user:list"'
rm "$svc/internal/perms/perms.go"
ciCase fail "the file missing: none written" '^grantsmith: internal/perms/perms.go is missing'
sed -i 's|"AtDoc": {"Properties": {"public": "true"}}|"AtDoc": {"Properties": {}}|' "$svc/description.json"
ciCase fail "a warning: the count shown" '^grantsmith: 生成失败: 1 warning under GRANTSMITH_STRICT=1'
printf '{"Api": ' >"$svc/description.json"
ciCase fail "a faulty description" '^grantsmith: 读取输入失败: '

exit $failed
