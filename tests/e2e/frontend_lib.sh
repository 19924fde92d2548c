# shellcheck shell=bash disable=SC2034 # what it sets is for the tests that source it
# frontend_lib.sh: what the front end's end-to-end tests share: the installed
# zfn, a temporary home that stands in for the user's, a tree of directories
# with hostile names, and the pass and fail counts. Sourced, with the install
# prefix as the test's first argument.
set -u
prefix=${1:?usage: ${0##*/} INSTALL_PREFIX}
prefix=$(cd -- "$prefix" && pwd -P) || exit 1
zfn=$prefix/bin/zfn
work=$(mktemp -d)
work=$(cd -- "$work" && pwd -P)
cleanups=()
cleanup() {
  local c
  for c in "${cleanups[@]}"; do eval "$c"; done
  chmod -R u+rwx "$work" 2>/dev/null
  # A shell of the tests may still be writing its caches for a moment.
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; }
}
trap cleanup EXIT

# The user's own settings must reach neither the tests nor their files.
export HOME=$work/home LC_ALL=C.UTF-8 TERM=xterm-256color
unset XDG_DATA_HOME XDG_CONFIG_HOME ZFN_INDEX ZFN_EXCLUDE ZDOTDIR CDPATH ENV BASH_ENV
mkdir -p "$HOME"
tree=$work/tree
export ZFN_ROOTS=$tree
index=$HOME/.local/share/zfn/index

# Names that a careless shell would split, expand or run. Each is the only
# name in the tree that holds itself, so each is its own unique key.
hostile=(
  'with space' " lead and trail " "q'uote\"d" '$(touch pwned)' '`touch pwned`' '$HOME' 'glob*[?]'
  '-lead' '--' ';ls;' '~tilde' 'a|b&c>d' $'caf\xc3\xa9' $'raw\xe4\xff' '%s%n'
)
make_tree() {
  mkdir -p -- "$tree/src/zfn" "$tree/proj/uniq" "$tree/a/sys" "$tree/b/sys" "$tree/c/sys" \
    "$tree/.git/objects" "$tree/node_modules/left" "$tree/link_target/under_link" \
    "$tree/back\\slash/below" "$tree/line"$'\n'"end" "$tree/final cr"$'\r'
  local h
  for h in "${hostile[@]}"; do mkdir -p -- "$tree/$h"; done
  ln -s "$tree/link_target" "$tree/link"
  touch "$tree/src/file"
}

# shellcheck source-path=SCRIPTDIR source=tally.sh
. "$(dirname -- "${BASH_SOURCE[0]}")/tally.sh"
# shellcheck source-path=SCRIPTDIR source=tmux_end.sh
. "$(dirname -- "${BASH_SOURCE[0]}")/tmux_end.sh"

# installed_shell SH: true when the shell SH is installed; else a failure,
# as the tests of that shell cannot run.
installed_shell() {
  command -v "$1" >/dev/null && return
  fail "$1 is not installed"
  return 1
}

# caught_writing PATTERN COMMAND...: runs COMMAND in the background in steps
# of a few microseconds, stopped between them, until a file that PATTERN
# matches exists, and leaves it stopped there, its process in $scan: a scan
# caught in the middle of its walk. A background job of a script starts with
# SIGINT and SIGQUIT ignored, unlike one of the user's shell: they are given
# back to it.
caught_writing() {
  local pattern=$1
  shift
  env --default-signal=INT,QUIT "$@" 2>/dev/null &
  scan=$!
  kill -STOP "$scan"
  until compgen -G "$pattern" >/dev/null; do
    kill -CONT "$scan" && kill -STOP "$scan" || break
  done
}

# The index as slash paths below the tree, sorted, one a line.
index_below_tree() {
  local l
  while IFS= read -r l; do
    l=${l//\\//}
    printf '%s\n' "${l#"$tree"}"
  done <"${1:-$index}" | LC_ALL=C sort
}
