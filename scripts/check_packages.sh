#!/usr/bin/env bash
# Builds the packages of both architectures into a temporary directory and
# checks them without installing anything: each .deb is unpacked with
# dpkg-deb -x into one root and each tarball into another; each unpacked
# binary must be built for the architecture its package is named for, print
# the version the package is named for and write, from the bundled example,
# exactly the file and the line that the x86-64 build tree's binary writes.
# Each holds the manual page, and lintian finds nothing to warn about in
# either .deb. The arm64 binaries run under qemu-aarch64.
#
# Two checks more: package.sh without --all must make the x86-64 pair with
# the cross compiler, the emulator and the arm64 root out of reach and no
# network (in a user and mount namespace), and the x86-64 tarball's binary,
# alone in an otherwise empty root directory (as in a container image built
# FROM scratch), must write what it writes outside. Both need unshare to make
# a user namespace; without one they are skipped, except under CI=true.
#
# Usage: bash scripts/check_packages.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() { echo "check_packages: $*" >&2; failed=1; }

# The native packages alone: what would be cross-built is made unreachable
# (an empty directory or /dev/null mounted over it), and without a network
# a fetch of the arm64 ICU fails the run.
hide_cross='
  set -euo pipefail
  empty=$(mktemp -d)
  hide() { [ -e "$1" ] || return 0; if [ -d "$1" ]; then mount --bind "$empty" "$1"; else mount --bind /dev/null "$1"; fi; }
  for tool in aarch64-linux-gnu-g++ aarch64-linux-gnu-gcc qemu-aarch64; do
    if path=$(command -v "$tool"); then hide "$(readlink -f "$path")"; fi
  done
  hide /usr/aarch64-linux-gnu
  hide "$1/build/arm64-root"
  shift
  exec "$@"'
userns=false
if unshare --map-root-user --mount --net true 2>/dev/null; then
  userns=true
  unshare --map-root-user --mount --net bash -c "$hide_cross" _ "$root" bash scripts/package.sh "$tmp/native" >"$tmp/native.log" 2>&1 \
    || fail "package.sh without --all failed with the cross toolchain out of reach:"$'\n'"$(tail -n 20 "$tmp/native.log")"
elif [ "${CI:-}" = true ]; then
  fail "unshare cannot make a user and mount namespace here, and CI=true requires the checks that need one"
else
  echo "check_packages: skipped the native-only packaging and the binary in an empty root: unshare cannot make a user and mount namespace here" >&2
fi
bash scripts/package.sh --all "$tmp/dist" >/dev/null
# The version as CMake gave it to CPack (from the project() line).
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' build/default/CPackConfig.cmake)

run() {  # WORKDIR BINARY...: runs BINARY (with its emulator, if any) on the example in WORKDIR
  local dir=$1
  shift
  mkdir -p "$dir"
  (cd "$dir" && "$@" < "$root/examples/description.json" > stdout 2>&1)
}
run "$tmp/run-build" "$root/build/default/grantsmith"
want=$tmp/run-build/build/example/internal/perms/perms.go
[ -s "$want" ] || fail "the build tree's binary wrote no $want"

checked=()
# Debian architecture, machine name in the tarball, readelf's Machine, emulator.
for target in "amd64 x86_64 X86-64" "arm64 aarch64 AArch64 qemu-aarch64"; do
  read -r arch machine elf_machine emulator <<<"$target"
  runner=()
  [ -z "$emulator" ] || runner=("$emulator")
  deb=$tmp/dist/grantsmith_${version}_${arch}.deb
  tarball=$tmp/dist/grantsmith-${version}-linux-${machine}.tar.gz
  for file in "$deb" "$tarball"; do
    [ -f "$file" ] || { fail "missing ${file##*/}; made: $(ls "$tmp/dist")"; exit 1; }
  done
  checked+=("${deb##*/}" "${tarball##*/}")

  mkdir -p "$tmp/deb-root-$arch" "$tmp/tar-root-$arch"
  dpkg-deb -x "$deb" "$tmp/deb-root-$arch"
  tar -xzf "$tarball" -C "$tmp/tar-root-$arch"
  deb_bin=$tmp/deb-root-$arch/usr/bin/grantsmith
  tar_top=$tmp/tar-root-$arch/grantsmith-${version}-linux-${machine}
  tar_bin=$tar_top/bin/grantsmith

  # Package metadata and contents.
  [ "$(dpkg-deb -f "$deb" Package)" = grantsmith ] || fail "$arch deb: Package is not grantsmith"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$arch deb: Version is not $version"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$arch deb: Architecture is $(dpkg-deb -f "$deb" Architecture)"
  needed=$(readelf -d "$deb_bin" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | grep -v -E '^(libc\.so\.6|libm\.so\.6|ld-linux-(x86-64|aarch64)\.so\.[12])$' || true)
  [ -z "$needed" ] || fail "$arch deb: the binary needs $needed"
  depends=$(dpkg-deb -f "$deb" Depends)
  if readelf -d "$deb_bin" | grep -q NEEDED; then
    [[ $depends == *libc6* ]] || fail "$arch deb: the binary links the C library dynamically but Depends is '$depends'"
  else
    [ -z "$depends" ] || fail "$arch deb: a static binary with Depends '$depends'"
  fi
  for doc in README.md copyright changelog.gz; do
    [ -f "$tmp/deb-root-$arch/usr/share/doc/grantsmith/$doc" ] || fail "$arch deb: no /usr/share/doc/grantsmith/$doc"
  done
  for doc in README.md LICENSE; do
    [ -f "$tar_top/$doc" ] || fail "$arch tarball: no $doc"
  done
  # The manual page in both, as man finds it below each root; it is made from
  # the same source as --help, whose options and variables it must name.
  [ -f "$tmp/deb-root-$arch/usr/share/man/man1/grantsmith.1.gz" ] || fail "$arch deb: no /usr/share/man/man1/grantsmith.1.gz"
  [ -f "$tar_top/man/man1/grantsmith.1" ] || fail "$arch tarball: no man/man1/grantsmith.1"
  for page_root in "$tmp/deb-root-$arch/usr/share/man" "$tar_top/man"; do
    page=$(MANPAGER=cat MANWIDTH=80 man -M "$page_root" grantsmith 2>&1) || fail "man finds no page below ${page_root#"$tmp"/}: $page"
    for word in "SYNOPSIS" "--version" "GRANTSMITH_IMPORT_PATH" "GRANTSMITH_FORMAT" "GRANTSMITH_DIR" \
      "GRANTSMITH_CHECK" "GRANTSMITH_STRICT" "EXIT STATUS"; do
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
  for name in deb tar; do
    bin_var=${name}_bin
    bin=${!bin_var}
    [ -x "$bin" ] || { fail "$arch $name: no executable at ${bin#"$tmp"/}"; continue; }
    machine_line=$(readelf -h "$bin" | sed -n 's/^ *Machine: *//p')
    [[ $machine_line == *"$elf_machine"* ]] || fail "$arch $name: the binary is built for '$machine_line'"
    said=$("${runner[@]}" "$bin" --version) || true
    [ "$said" = "grantsmith $version" ] || fail "$arch $name: --version says '$said'"
    run "$tmp/run-$arch-$name" "${runner[@]}" "$bin" || fail "$arch $name: the run on the example failed: $(cat "$tmp/run-$arch-$name/stdout")"
    cmp -s "$want" "$tmp/run-$arch-$name/build/example/internal/perms/perms.go" || fail "$arch $name: perms.go differs"
    cmp -s "$tmp/run-build/stdout" "$tmp/run-$arch-$name/stdout" || fail "$arch $name: output differs"
  done
done

# The native mode made the x86-64 pair and nothing else, from the same binary.
if $userns; then
  made=$(cd "$tmp/native" && ls -A | sort | tr '\n' ' ')
  [ "$made" = "grantsmith-${version}-linux-x86_64.tar.gz grantsmith_${version}_amd64.deb " ] \
    || fail "package.sh without --all made: $made"
  mkdir -p "$tmp/native-root"
  if [ -f "$tmp/native/grantsmith_${version}_amd64.deb" ]; then
    dpkg-deb -x "$tmp/native/grantsmith_${version}_amd64.deb" "$tmp/native-root"
    cmp -s "$tmp/native-root/usr/bin/grantsmith" "$tmp/deb-root-amd64/usr/bin/grantsmith" \
      || fail "the native-only .deb holds another binary than the one made with --all"
  fi
fi

# The tarball's binary alone in an empty root, laid out as the README's
# container recipe lays out its image: no /dev, /proc, /etc or /tmp, no other
# file, no environment, and a user of its own (mapped in a user namespace,
# without privileges once the binary starts; no passwd file names it). It
# must write the example's file where it writes it outside, the same line,
# and nothing else.
if $userns; then
  scratch=$tmp/scratch
  mkdir -p "$scratch/usr/bin" "$scratch/work"
  cp "$tmp/tar-root-amd64/grantsmith-${version}-linux-x86_64/bin/grantsmith" "$scratch/usr/bin/grantsmith"
  if env -i "$(command -v unshare)" --map-user=65534 --map-group=65534 --root="$scratch" --wd=/work \
      /usr/bin/grantsmith < "$root/examples/description.json" > "$tmp/scratch.out" 2>&1; then
    cmp -s "$want" "$scratch/work/build/example/internal/perms/perms.go" || fail "in an empty root: perms.go differs"
    cmp -s "$tmp/run-build/stdout" "$tmp/scratch.out" || fail "in an empty root: the output differs: $(cat "$tmp/scratch.out")"
    left=$(cd "$scratch" && find . -mindepth 1 | sort | tr '\n' ' ')
    [ "$left" = "./usr ./usr/bin ./usr/bin/grantsmith ./work ./work/build ./work/build/example ./work/build/example/internal ./work/build/example/internal/perms ./work/build/example/internal/perms/perms.go " ] \
      || fail "in an empty root the run left: $left"
  else
    fail "in an empty root the run on the example failed: $(cat "$tmp/scratch.out")"
  fi
  checked+=("(native-only packaging and the binary in an empty root)")
fi

[ "$failed" -eq 0 ] || exit 1
echo "packages ok: ${checked[*]}"
