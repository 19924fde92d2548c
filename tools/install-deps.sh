#!/usr/bin/env bash
# Installs the Debian packages that building zfn, or testing it, needs and
# that this machine lacks; installs nothing when all are there.
#   tools/install-deps.sh            to build and install zfn
#   tools/install-deps.sh --tests    to build and run the tests as well
#   tools/install-deps.sh --ci       the tests, fuzzing and the code checks
#   tools/install-deps.sh --bench    the peers the benchmarks compare against
set -euo pipefail

build=(cmake g++ make libncurses-dev)
tests=(libgtest-dev tmux zsh fish ncurses-term ncurses-bin util-linux procps e2fsprogs coreutils bash-completion strace)
ci=(clang libclang-rt-dev clang-format shellcheck libtsan2 dpkg-dev lintian systemd)
bench=(hyperfine ripgrep fd-find bfs zoxide findutils time e2fsprogs procps plocate util-linux)

want=("${build[@]}")
for arg in "$@"; do
  case $arg in
    --tests) want+=("${tests[@]}") ;;
    --ci) want+=("${tests[@]}" "${ci[@]}") ;;
    --bench) want+=("${bench[@]}") ;;
    *)
      echo "usage: $0 [--tests] [--ci] [--bench]" >&2
      exit 2
      ;;
  esac
done

if ! command -v dpkg-query >/dev/null; then
  echo "${0##*/}: not a Debian system; install these packages or their like: ${want[*]}" >&2
  exit 0
fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
((${#missing[@]})) || exit 0

echo "${0##*/}: installing ${missing[*]}" >&2
sudo=()
if ((EUID != 0)); then
  command -v sudo >/dev/null || {
    echo "${0##*/}: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q "${missing[@]}"
