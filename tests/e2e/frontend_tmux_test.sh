#!/usr/bin/env bash
# Drives zfn in interactive bash, zsh and fish on a private tmux server with
# a fixed 80x24 window: /init and a new shell that has the function, a change
# by name, a cancel and a pick in the chooser, and the scan's progress on a
# terminal. Results and statuses are read from files; the screen is polled,
# never waited on blindly.
. "$(dirname -- "$0")/frontend_lib.sh"
if ! command -v tmux >/dev/null; then
  fail "tmux is not installed"
  finish
  exit
fi
make_tree
"$zfn" /scan 2>/dev/null || exit 1

sock=$work/tmux.sock
tm() { tmux -S "$sock" "$@"; }
cleanups+=('tmux -S "$sock" kill-server 2>/dev/null')

# wait_file FILE: true once FILE has content, false after ten seconds.
wait_file() {
  local i
  for i in {1..200}; do
    [[ -s $1 ]] && return 0
    sleep 0.05
  done
  return 1
}
# wait_screen WINDOW TEXT: true once TEXT is on the window's screen.
wait_screen() {
  local i
  for i in {1..200}; do
    tm capture-pane -p -t "$1" | grep -qF -- "$2" && return 0
    sleep 0.05
  done
  return 1
}
# start WINDOW SHELL: a new interactive SHELL in a clean environment.
start() {
  local env
  env=$(printf '%q ' env -i HOME="$HOME" TERM=xterm-256color LANG=C.UTF-8 PATH="$prefix/bin:$PATH" \
    ZFN_ROOTS="$tree" "$2")
  if tm has-session 2>/dev/null; then
    tm new-window -d -n "$1" "$env"
  else
    tm new-session -d -x 80 -y 24 -s zfn -n "$1" "$env"
  fi
}
# run WINDOW COMMAND: types COMMAND into the window's shell and Enter.
run() { tm send-keys -t "$1" -l "$2" && tm send-keys -t "$1" Enter; }

# Each shell's start-up file: a prompt to poll for, and no first-run menus.
printf "PS1='ready\$ '\n" >"$HOME/.bashrc"
printf "PROMPT='ready%%%% '\n" >"$HOME/.zshrc"
mkdir -p "$HOME/.config/fish"
printf "set -g fish_greeting\nfunction fish_prompt; echo -n 'ready> '; end\n" \
  >"$HOME/.config/fish/config.fish"

for sh in bash zsh fish; do
  command -v "$sh" >/dev/null || {
    fail "$sh is not installed"
    continue
  }
  st='$?'
  [[ $sh == fish ]] && st='$status'

  # /init from the shell itself, then a new shell has the function.
  start "init_$sh" "$sh"
  wait_screen "init_$sh" ready || fail "$sh: no prompt"
  run "init_$sh" "zfn /init; echo $st >$work/$sh.init"
  wait_file "$work/$sh.init"
  expect "$sh: /init succeeds" test "$(cat "$work/$sh.init")" = 0
  start "$sh" "$sh"
  wait_screen "$sh" ready || fail "$sh: no prompt in the new shell"
  run "$sh" "cd /; zfn uniq; echo $st \$PWD >$work/$sh.uniq"
  wait_file "$work/$sh.uniq"
  expect "$sh: the new shell changes by name" test "$(cat "$work/$sh.uniq")" = "0 $tree/proj/uniq"

  # Several candidates open the chooser over a/sys, b/sys and c/sys: Esc
  # cancels, 2 picks b/sys, and neither leaves the chooser on the screen.
  run "$sh" "cd /; zfn sys; echo $st \$PWD >$work/$sh.cancel"
  wait_screen "$sh" "Folder Navigator" || fail "$sh: no chooser"
  tm send-keys -t "$sh" Escape
  wait_file "$work/$sh.cancel"
  expect "$sh: a cancel changes nothing" test "$(cat "$work/$sh.cancel")" = "1 /"
  expect "$sh: a cancel leaves no chooser on the screen" \
    eval '! tm capture-pane -p -t "$sh" | grep -qF "Folder Navigator"'
  run "$sh" "cd /; zfn sys; echo $st \$PWD >$work/$sh.pick"
  wait_screen "$sh" "Folder Navigator" || fail "$sh: no chooser"
  tm send-keys -t "$sh" 2
  wait_file "$work/$sh.pick"
  expect "$sh: a pick changes to it" test "$(cat "$work/$sh.pick")" = "0 $tree/b/sys"
  expect "$sh: a pick leaves no chooser on the screen" \
    eval '! tm capture-pane -p -t "$sh" | grep -qF "Folder Navigator"'
done

# The scan shows its progress on a terminal and leaves a clean line.
start scan bash
wait_screen scan ready
tm pipe-pane -o -t scan "cat >>$(printf %q "$work/scan.raw")"
# Enough directories for the first drawing.
mkdir -p "$work/many" && (cd "$work/many" && mkdir -p {0..9}/{0..9}/{0..4})
run scan "clear; ZFN_ROOTS=$work/many zfn /scan; echo \$? >$work/scan.status"
wait_file "$work/scan.status"
expect "scan on a terminal succeeds" test "$(cat "$work/scan.status")" = 0
expect "scan on a terminal draws its progress" \
  grep -qaP '\r\e\[K[0-9]+ directories  /' "$work/scan.raw"
count=$(wc -l <"$index")
wait_screen scan "zfn: $count directories in $index"
tm capture-pane -p -t scan >"$work/scan.screen"
expect "the progress line is erased before the count" \
  test "$(grep -c 'directories' "$work/scan.screen")" = 1

finish
