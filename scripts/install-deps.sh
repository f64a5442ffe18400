#!/usr/bin/env bash
# Installs the Debian packages the build, the tests or the fuzzers need, where they are missing.
# Usage: scripts/install-deps.sh build|test|bench|cross
#
# cross: what the arm64 preset needs. Besides the cross compiler and
# qemu-user from this machine's packages, the target's ICU and GoogleTest go
# into build/arm64-root, not into the system: Debian's arm64 libicu-dev is
# fetched with apt-get download through an apt state of its own (so this
# machine's architectures, package lists and installed packages stay as they
# are) and unpacked with dpkg-deb -x, and GoogleTest is built from Debian's
# source package with the cross compiler.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mode=${1:-build}
want=(g++ cmake ninja-build libicu-dev pkg-config)
if [ "$mode" = test ]; then
  # strace injects the faults of the interrupted-write test; btrfs-progs and
  # xfsprogs make the file systems of the copy-on-write and nearly-full tests;
  # patch applies the line diff of check mode in its test.
  want+=(clang libclang-rt-14-dev libgtest-dev googletest golang-go python3 libbenchmark-dev lintian man-db
         strace btrfs-progs xfsprogs patch)
elif [ "$mode" = bench ]; then
  # simdjson is the reader benchmark's yardstick, linked into nothing else.
  want+=(python3 libbenchmark-dev libsimdjson-dev)
elif [ "$mode" = cross ]; then
  want+=(g++-aarch64-linux-gnu qemu-user googletest)
fi
missing=()
for pkg in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
[ "$mode" = cross ] || exit 0

target_root=$root/build/arm64-root
if [ ! -f "$target_root/usr/lib/aarch64-linux-gnu/libicuuc.a" ]; then
  echo "fetching the arm64 ICU into ${target_root#"$root"/}" >&2
  state=$root/build/arm64-apt
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/sources.list.d" "$state/download"
  : > "$state/status"
  . /etc/os-release
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  cat > "$state/sources.list" <<LIST
deb [arch=arm64 signed-by=$keyring] http://deb.debian.org/debian $VERSION_CODENAME main
deb [arch=arm64 signed-by=$keyring] http://deb.debian.org/debian $VERSION_CODENAME-updates main
deb [arch=arm64 signed-by=$keyring] http://deb.debian.org/debian-security $VERSION_CODENAME-security main
LIST
  apt_opts=(-qq -o Dir::State="$state" -o Dir::State::Lists="$state/lists" -o Dir::State::status="$state/status"
            -o Dir::Cache="$state/cache" -o Dir::Etc::SourceList="$state/sources.list"
            -o Dir::Etc::SourceParts="$state/sources.list.d" -o APT::Architecture=arm64
            -o APT::Architectures::=arm64 -o Debug::NoLocking=1 -o APT::Sandbox::User="$(id -un)")
  apt-get "${apt_opts[@]}" update
  (cd "$state/download" && rm -f ./*.deb && apt-get "${apt_opts[@]}" download libicu-dev)
  mkdir -p "$target_root"
  dpkg-deb -x "$state"/download/libicu-dev_*_arm64.deb "$target_root"
fi

if [ ! -f "$target_root/usr/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "building GoogleTest for arm64 into ${target_root#"$root"/}" >&2
  gtest_build=$root/build/arm64-gtest
  cmake -S /usr/src/googletest -B "$gtest_build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$target_root/usr" -DBUILD_GMOCK=OFF >/dev/null
  cmake --build "$gtest_build" >/dev/null
  cmake --install "$gtest_build" >/dev/null
fi
