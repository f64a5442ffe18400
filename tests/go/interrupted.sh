#!/usr/bin/env bash
# A run stopped at any write leaves the earlier registry file, the new one,
# or a file that Go refuses to build; never one that builds and is neither.
# The earlier file has the same length as the new one, so that a mix of the
# two would be a file of full length, well formed up to its tables.
#
#   interrupted.sh [--work DIR] [--emulated] GRANTSMITH
#
# strace's fault injection stops the k-th pwrite64 of a run, for every k
# from the first to one past the last: with SIGKILL; with EIO; and with EIO
# while every ftruncate fails too, so that the clean-up after the failed
# write fails as well. Every file left that is neither the earlier nor the
# new one must fail `go build` against the library's stub.
#
# Exits 0 when every stop passed, 1 on a failure, 77 (skipped) without go or
# strace, or under emulation, where strace would stop the emulator's calls
# rather than the program's; with CI=true a missing tool is a failure.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/go_env.sh"
takeWork "$@"
shift "$workShift"
if [ "${1:-}" = --emulated ]; then
  echo "SKIPPED: under user-mode emulation strace would stop the emulator's system calls, not the program's"
  exit 77
fi
[ $# = 1 ] || { sed -n '7p' "${BASH_SOURCE[0]}" >&2; exit 2; }
grantsmith=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

requireTools "the interrupted-write test" go strace
makeScratch interrupted
offlineGo "$work"

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# describe VERB WORD: 1 000 protected routes with a field each; the codes end
# in VERB and the summaries start with WORD. read and list (with 读取 and
# 列表) give files of one length and different tables.
describe() {
  local verb=$1 word=$2 i
  printf '{"Dir": "out", "Api": {"Service": {"Groups": [{"Routes": ['
  for ((i = 0; i < 1000; i++)); do
    ((i)) && printf ',\n'
    printf '{"Method": "get", "Path": "/items/%d", "Handler": "H%d", "AtDoc": {"Properties": {"perm": "api:item:%d:%s", "summary": "%s条目 %d"}}, "ResponseType": {"Members": [{"Name": "Secret", "Tag": "`json:\\"secret\\" perm:\\"field:%d:%s\\"`"}]}}' \
      "$i" "$i" "$i" "$verb" "$word" "$i" "$i" "$verb"
  done
  printf ']}]}}}\n'
}
describe read 读取 >"$scratch/old.json"
describe list 列表 >"$scratch/new.json"

# generate NAME INPUT: a whole run into a fresh directory NAME.
generate() {
  mkdir -p "$scratch/$1" && (cd "$scratch/$1" && "$grantsmith" <"$2" >/dev/null) ||
    { echo "FAILED: grantsmith does not write the file for $2" >&2; exit 1; }
}
generate old "$scratch/old.json"
generate new "$scratch/new.json"
old=$scratch/old/out/internal/perms/perms.go
new=$scratch/new/out/internal/perms/perms.go
if [ "$(stat -c %s "$old")" != "$(stat -c %s "$new")" ] || cmp -s "$old" "$new"; then
  echo "FAILED: the two files must differ and have one length" >&2
  exit 1
fi

# builds FILE: whether FILE, as the registry file of a Go module, builds
# against the stub; in a module of its own beside FILE, so that several
# files can be built at once.
builds() {
  local module=$1.module
  mkdir -p "$module/internal/perms" && cp "$1" "$module/internal/perms/perms.go" &&
    printf 'module example.com/svc\n\ngo 1.19\n\nrequire github.com/grantsmith/wardkit v0.0.0\n\nreplace github.com/grantsmith/wardkit => %s\n' \
      "$here/wardkit" >"$module/go.mod" &&
    (cd "$module" && go build ./internal/perms) >/dev/null 2>&1
}
builds "$new" || { echo "FAILED: the new file does not build" >&2; exit 1; }
# The check must tell a mix from a refused file: the new file's first block
# over the earlier one's rest builds, as a run cut short used to leave it.
{ head -c 65536 "$new"; tail -c +65537 "$old"; } >"$scratch/mixed.go"
if cmp -s "$scratch/mixed.go" "$old" || cmp -s "$scratch/mixed.go" "$new" || ! builds "$scratch/mixed.go"; then
  echo "FAILED: a file mixed from the two does not show as one that builds" >&2
  exit 1
fi

target=$scratch/run/out/internal/perms/perms.go
mkdir -p "$scratch/run/out/internal/perms" "$scratch/left"
cp "$old" "$target"
strace -f -qq -o "$scratch/writes.log" -e trace=pwrite64 sh -c 'cd "$1" && exec "$2" <"$3" >/dev/null' - \
  "$scratch/run" "$grantsmith" "$scratch/new.json"
writes=$(grep -c pwrite64 "$scratch/writes.log")
[ "$writes" -ge 3 ] || { echo "FAILED: a run of $writes pwrite64 calls tests nothing" >&2; exit 1; }
echo "a run writes the file in $writes pwrite64 calls"

# stop: the injection, the status a stopped run ends with, its message.
stops=(
  "kill|-e inject=pwrite64:signal=KILL|137|"
  "EIO|-e inject=pwrite64:error=EIO|1|grantsmith: 生成失败: 生成文件失败: write out/internal/perms/perms.go: input/output error"
  "EIO, clean-up failing|-e inject=pwrite64:error=EIO -e inject=ftruncate:error=EIO|1|grantsmith: 生成失败: 生成文件失败: write out/internal/perms/perms.go: input/output error"
)
left=0
for stop in "${stops[@]}"; do
  IFS='|' read -r name injections status message <<<"$stop"
  for ((k = 1; k <= writes + 1; k++)); do
    # The earlier file, in place: the same inode from stop to stop.
    cp "$old" "$target"
    # In a subshell whose report of a killed job goes nowhere.
    # shellcheck disable=SC2086 # the injections are separate words
    (strace -f -qq -o /dev/null -e trace=pwrite64,ftruncate ${injections//inject=pwrite64:/inject=pwrite64:when=$k:} \
      sh -c 'cd "$1" && exec "$2" <"$3" >/dev/null 2>"$1/stderr"' - "$scratch/run" "$grantsmith" "$scratch/new.json"
      exit $?) 2>/dev/null
    got=$?
    want=$status wantMessage=$message
    ((k > writes)) && want=0 wantMessage=
    [ "$got" = "$want" ] || fail "$name at write $k: status $got, not $want"
    [ "$(cat "$scratch/run/stderr")" = "$wantMessage" ] || fail "$name at write $k: $(cat "$scratch/run/stderr")"
    if ! cmp -s "$target" "$new" && ! cmp -s "$target" "$old"; then
      # One copy of each file left, named after the first stop that left it.
      sum=$(sha256sum <"$target" | cut -c1-16)
      [ -e "$scratch/left/$sum" ] || printf '%s at write %s\n' "$name" "$k" >"$scratch/left/$sum"
      cp "$target" "$scratch/left/$sum.go"
      left=$((left + 1))
    fi
  done
done
kinds=0
for file in "$scratch/left"/*.go; do
  [ -f "$file" ] || continue
  kinds=$((kinds + 1))
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n; done
  { builds "$file" && touch "${file%.go}.builds"; } &
done
wait
for file in "$scratch/left"/*.builds; do
  [ -f "$file" ] && fail "$(cat "${file%.builds}"): the file left builds, and is neither the earlier nor the new one"
done
[ "$left" -gt 0 ] || fail "no stop left a file that is neither the earlier nor the new one: nothing was tested"
[ $failed = 0 ] && echo "PASS: $((${#stops[@]} * (writes + 1))) stopped runs; $left left a file that is neither, $kinds different ones, each refused by go build"
exit $failed
