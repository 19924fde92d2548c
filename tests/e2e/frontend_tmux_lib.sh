# shellcheck shell=bash
# frontend_tmux_lib.sh: what the front end's terminal tests share, on top of
# frontend_lib.sh: a private tmux server with an 80x24 window per shell, a
# way to type into it, and polling for files and for the screen. Sourced,
# with the install prefix as the test's first argument.
# shellcheck source-path=SCRIPTDIR source=frontend_lib.sh
. "$(dirname -- "${BASH_SOURCE[0]}")/frontend_lib.sh"
if ! command -v tmux >/dev/null; then
  fail "tmux is not installed"
  finish
  exit
fi

sock=$work/tmux.sock
tm() { tmux -S "$sock" "$@"; }
cleanups+=('tmux_end "$sock"')

# wait_file FILE: true once FILE has content, false after ten seconds.
wait_file() {
  local _
  for _ in {1..200}; do
    [[ -s $1 ]] && return 0
    sleep 0.05
  done
  return 1
}
# wait_screen WINDOW TEXT: true once TEXT is on the window's screen.
wait_screen() {
  local _
  for _ in {1..200}; do
    tm capture-pane -p -t "$1" | grep -qF -- "$2" && return 0
    sleep 0.05
  done
  return 1
}
# start WINDOW SHELL [VAR=VALUE...]: a new interactive SHELL in a clean
# environment with the variables given. With nested set, SHELL runs as a job
# of an outer bash, as a shell started from another one does: its process
# group then has a parent in the session, and a stop signal really stops.
nested=
start() {
  local env w=$1 sh=$2
  shift 2
  [[ -z $nested ]] || set -- "$@" bash --norc --noprofile -ic "$sh; exit"
  [[ -n $nested ]] || set -- "$@" "$sh"
  env=$(printf '%q ' env -i HOME="$HOME" TERM=xterm-256color LANG=C.UTF-8 PATH="$prefix/bin:$PATH" \
    ZFN_ROOTS="$tree" "$@")
  if tm has-session 2>/dev/null; then
    tm new-window -d -n "$w" "$env"
  else
    tm new-session -d -x 80 -y 24 -s zfn -n "$w" "$env"
  fi
}
# run WINDOW COMMAND: types COMMAND into the window's shell and Enter.
run() { tm send-keys -t "$1" -l "$2" && tm send-keys -t "$1" Enter; }

# Each shell's start-up file: a prompt to poll for, and no first-run menus.
prompts() {
  printf "PS1='ready\$ '\n" >"$HOME/.bashrc"
  printf "PROMPT='ready%%%% '\n" >"$HOME/.zshrc"
  mkdir -p "$HOME/.config/fish"
  printf "set -g fish_greeting\nfunction fish_prompt; echo -n 'ready> '; end\n" \
    >"$HOME/.config/fish/config.fish"
}
