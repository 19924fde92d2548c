# shellcheck shell=bash
# tmux_lib.sh: the start of every script that drives zfncmp in a real
# terminal: the path of zfncmp (the script's first argument), a work folder,
# a private tmux server on a socket in it, clean-up on exit, and the tally.
# A script that sets keep_work before sourcing this keeps the folder.
set -u
keep_work=${keep_work-}
export LC_ALL=C.UTF-8
zfncmp=${1:?usage: ${0##*/} path/to/zfncmp}
zfncmp=$(cd -- "$(dirname -- "$zfncmp")" && pwd -P)/${zfncmp##*/}
work=$(mktemp -d)
work=$(cd -- "$work" && pwd -P)
sock=$work/tmux.sock
tm() { tmux -S "$sock" "$@"; }
trap 'tmux_end "$sock"; [[ -n $keep_work ]] || rm -rf "$work"' EXIT
# shellcheck source-path=SCRIPTDIR source=tally.sh
. "$(dirname -- "${BASH_SOURCE[0]}")/tally.sh"
# shellcheck source-path=SCRIPTDIR source=tmux_end.sh
. "$(dirname -- "${BASH_SOURCE[0]}")/tmux_end.sh"

if ! command -v tmux >/dev/null; then
  fail "tmux is not installed"
  finish
  exit
fi

# start_tmux SESSION COMMAND [SETTING...]: starts the private server, in a
# clean environment, with one 80x25 window named SESSION that runs COMMAND;
# each SETTING is one more line of the server's configuration.
start_tmux() {
  local session=$1 command=$2 term=tmux-256color
  shift 2
  infocmp "$term" >/dev/null 2>&1 || term=screen
  printf '%s\n' 'set -g status off' "set -g default-terminal $term" 'set -g escape-time 0' "$@" \
    >"$work/tmux.conf"
  env -i PATH="$PATH" HOME="$work" LANG=C.UTF-8 \
    tmux -S "$sock" -f "$work/tmux.conf" new-session -d -s "$session" -x 80 -y 25 "$command"
}
