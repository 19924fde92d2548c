# tmux_lib.sh: the start of every script that drives zfncmp in a real
# terminal: the path of zfncmp (the script's first argument), a work folder,
# a private tmux server on a socket in it, clean-up on exit, and the tally.
# A script that sets keep_work before sourcing this keeps the folder.
set -u
export LC_ALL=C.UTF-8
zfncmp=${1:?usage: ${0##*/} path/to/zfncmp}
zfncmp=$(cd -- "$(dirname -- "$zfncmp")" && pwd -P)/${zfncmp##*/}
work=$(mktemp -d)
work=$(cd -- "$work" && pwd -P)
sock=$work/tmux.sock
tm() { tmux -S "$sock" "$@"; }
trap 'tmux -S "$sock" kill-server 2>/dev/null; [[ -n ${keep_work-} ]] || rm -rf "$work"' EXIT
. "$(dirname -- "${BASH_SOURCE[0]}")/tally.sh"

if ! command -v tmux >/dev/null; then
  fail "tmux is not installed"
  finish
  exit
fi
