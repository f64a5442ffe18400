#!/usr/bin/env bash
# Builds both packages into a temporary directory and checks them without
# installing anything: the .deb is unpacked with dpkg-deb -x into one root and
# the tarball into another; each holds the manual page, lintian finds nothing
# to warn about in the .deb, and each unpacked binary must print the version
# the package is named for and write, from the bundled example, exactly the
# file and the line that the build tree's binary writes.
#
# Usage: bash scripts/check_packages.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

bash scripts/package.sh "$tmp/dist" >/dev/null
# The version as CMake gave it to CPack (from the project() line).
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' build/default/CPackConfig.cmake)
deb=$tmp/dist/grantsmith_${version}_amd64.deb
tarball=$tmp/dist/grantsmith-${version}-linux-x86_64.tar.gz
failed=0
fail() { echo "check_packages: $*" >&2; failed=1; }
for file in "$deb" "$tarball"; do
  [ -f "$file" ] || { fail "missing ${file##*/}; made: $(ls "$tmp/dist")"; exit 1; }
done

mkdir -p "$tmp/deb-root" "$tmp/tar-root"
dpkg-deb -x "$deb" "$tmp/deb-root"
tar -xzf "$tarball" -C "$tmp/tar-root"
deb_bin=$tmp/deb-root/usr/bin/grantsmith
tar_top=$tmp/tar-root/grantsmith-${version}-linux-x86_64
tar_bin=$tar_top/bin/grantsmith

# Package metadata and contents.
[ "$(dpkg-deb -f "$deb" Package)" = grantsmith ] || fail "deb: Package is not grantsmith"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "deb: Version is not $version"
[ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "deb: Architecture is not amd64"
needed=$(readelf -d "$deb_bin" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | grep -v -E '^(libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2)$' || true)
[ -z "$needed" ] || fail "deb: the binary needs $needed"
depends=$(dpkg-deb -f "$deb" Depends)
if readelf -d "$deb_bin" | grep -q NEEDED; then
  [[ $depends == *libc6* ]] || fail "deb: the binary links the C library dynamically but Depends is '$depends'"
else
  [ -z "$depends" ] || fail "deb: a static binary with Depends '$depends'"
fi
for doc in README.md copyright changelog.gz; do
  [ -f "$tmp/deb-root/usr/share/doc/grantsmith/$doc" ] || fail "deb: no /usr/share/doc/grantsmith/$doc"
done
for doc in README.md LICENSE; do
  [ -f "$tar_top/$doc" ] || fail "tarball: no $doc"
done
# The manual page in both, as man finds it below each root; it is made from
# the same source as --help, whose options and variable it must name.
deb_page=$tmp/deb-root/usr/share/man/man1/grantsmith.1.gz
[ -f "$deb_page" ] || fail "deb: no /usr/share/man/man1/grantsmith.1.gz"
[ -f "$tar_top/man/man1/grantsmith.1" ] || fail "tarball: no man/man1/grantsmith.1"
for page_root in "$tmp/deb-root/usr/share/man" "$tar_top/man"; do
  page=$(MANPAGER=cat MANWIDTH=80 man -M "$page_root" grantsmith 2>&1) || fail "man finds no page below ${page_root#"$tmp"/}: $page"
  for word in "SYNOPSIS" "--version" "GRANTSMITH_IMPORT_PATH" "EXIT STATUS"; do
    [[ $page == *"$word"* ]] || fail "the page below ${page_root#"$tmp"/} does not name $word"
  done
done
# lintian: no error and no warning (the one override the package ships
# says why it is there).
if command -v lintian >/dev/null; then
  if ! hints=$(lintian --fail-on error,warning "$deb" 2>&1) || grep -q '^[EW]:' <<<"$hints"; then
    fail "lintian on ${deb##*/}:"$'\n'"$hints"
  fi
else
  fail "lintian is not installed (scripts/install-deps.sh test installs it)"
fi

# The same run from each binary.
run() {  # BINARY WORKDIR: runs BINARY on the example in WORKDIR
  mkdir -p "$2"
  (cd "$2" && "$1" < "$root/examples/description.json" > stdout 2>&1)
}
run "$root/build/default/grantsmith" "$tmp/run-build"
want=$tmp/run-build/build/example/internal/perms/perms.go
[ -s "$want" ] || fail "the build tree's binary wrote no $want"
for name in deb tar; do
  bin_var=${name}_bin
  bin=${!bin_var}
  [ -x "$bin" ] || { fail "$name: no executable at ${bin#"$tmp"/}"; continue; }
  [ "$("$bin" --version)" = "grantsmith $version" ] || fail "$name: --version says '$("$bin" --version)'"
  run "$bin" "$tmp/run-$name" || fail "$name: the run on the example failed: $(cat "$tmp/run-$name/stdout")"
  cmp -s "$want" "$tmp/run-$name/build/example/internal/perms/perms.go" || fail "$name: perms.go differs"
  cmp -s "$tmp/run-build/stdout" "$tmp/run-$name/stdout" || fail "$name: output differs"
done
[ "$failed" -eq 0 ] || exit 1
echo "packages ok: ${deb##*/} ${tarball##*/}"
