#!/usr/bin/env bash
# Builds the Debian package as a user would (cpack -G DEB in a build folder),
# checks it with lintian, installs it with apt, runs the end-to-end tests
# against the programs in /usr, purges it and checks that none of its files
# is left. Run as root on a machine where it may install packages.
#   package/check.sh [BUILD_DIR]
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
build=${1:-build-deb}
failed=0
fail() {
  echo "package: $*" >&2
  failed=1
}

cmake -S . -B "$build" -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=ON -DZFN_WERROR=ON \
  -DZFN_TEST_PREFIX=/usr >/dev/null &&
  cmake --build "$build" -j >/dev/null &&
  (cd "$build" && cpack -G DEB >/dev/null 2>&1) || {
  echo "package: cannot build the package" >&2
  exit 1
}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/zfn_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || {
  echo "package: cpack made no $deb" >&2
  exit 1
}

lintian --fail-on error,warning --info "$deb" || fail "lintian reports errors or warnings"

# The paths Debian users and their shells look in.
contents=$(dpkg-deb -c "$deb" | awk '{print substr($6, 2)}')
for path in /usr/bin/zfn /usr/bin/zfncmp /usr/share/zfn/zfn.sh /usr/share/zfn/zfn.fish \
  /usr/share/bash-completion/completions/zfn /usr/share/zsh/vendor-completions/_zfn \
  /usr/share/fish/vendor_completions.d/zfn.fish /usr/share/man/man1/zfn.1.gz \
  /usr/share/man/man1/zfncmp.1.gz /usr/share/doc/zfn/copyright /usr/share/doc/zfn/changelog.gz \
  /usr/lib/systemd/user/zfn-scan.service /usr/lib/systemd/user/zfn-scan.timer; do
  grep -qxF -- "$path" <<<"$contents" || fail "the package lacks $path"
done
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* ]] || fail "Depends: names no libc6: $depends"

apt-get install -y -q "$(realpath -- "$deb")" >/dev/null || {
  echo "package: apt cannot install $deb" >&2
  exit 1
}
[[ $(zfn --version) == *"$version"* ]] || fail "zfn --version says $(zfn --version), not $version"
runtime=$(mktemp -d)
XDG_RUNTIME_DIR=$runtime systemd-analyze verify --user /usr/lib/systemd/user/zfn-scan.service \
  /usr/lib/systemd/user/zfn-scan.timer || fail "systemd-analyze verify fails on the units"
rm -rf "$runtime"
ctest --test-dir "$build" -L e2e --output-on-failure || fail "the end-to-end tests fail on the installed programs"

apt-get purge -y -q zfn >/dev/null || fail "apt cannot purge zfn"
while IFS= read -r path; do
  [[ -n $path && ! -d $path ]] || continue
  [[ ! -e $path ]] || fail "$path is left after the purge"
done <<<"$contents"
((failed == 0)) && echo "package: $deb builds, checks clean, installs, passes and purges"
((failed == 0))
