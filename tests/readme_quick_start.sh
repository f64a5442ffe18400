#!/usr/bin/env bash
# The README's quick start, run as written: its description, fed to the
# binary in an empty directory, must give its line on standard output,
# nothing on standard error and exactly its file, which is all it writes.
#
#   readme_quick_start.sh GRANTSMITH README
set -uo pipefail
[ $# = 2 ] || { echo "usage: readme_quick_start.sh GRANTSMITH README" >&2; exit 2; }
grantsmith=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
readme=$2

. "$(dirname "${BASH_SOURCE[0]}")/readme_blocks.sh"
# The run's settings are the test's own, none the caller's.
unset "${!GRANTSMITH_@}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in description line perms.go; do
  block "quick-start-$name" > "$work/$name"
  [ -s "$work/$name" ] || { echo "FAILED: the README has no tested block quick-start-$name" >&2; exit 1; }
done

mkdir "$work/run"
status=0
(cd "$work/run" && "$grantsmith" < "$work/description" > "$work/stdout" 2> "$work/stderr") || status=$?
failed=0
[ "$status" -eq 0 ] || { echo "FAILED: the quick start's run exits $status"; failed=1; }
diff -u "$work/line" "$work/stdout" || { echo "FAILED: the quick start's line differs (README first)"; failed=1; }
[ ! -s "$work/stderr" ] || { echo "FAILED: the quick start's run warns:"; cat "$work/stderr"; failed=1; }
diff -u "$work/perms.go" "$work/run/internal/perms/perms.go" || { echo "FAILED: the quick start's perms.go differs (README first)"; failed=1; }
left=$(cd "$work/run" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$left" = "./internal ./internal/perms ./internal/perms/perms.go " ] || { echo "FAILED: the quick start's run left: $left"; failed=1; }
[ "$failed" -eq 0 ] && echo "PASS: the README's quick start"
exit "$failed"
