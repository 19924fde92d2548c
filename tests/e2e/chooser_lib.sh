# shellcheck shell=bash
# chooser_lib.sh: what the chooser's end-to-end tests share: a private tmux
# server with one 80x25 UTF-8 pane running an interactive bash, an index with
# twelve and more candidates, a way to start zfncmp over a known screen, and
# the pass and fail counts. Sourced, with the path of zfncmp as the test's
# first argument.
# shellcheck source-path=SCRIPTDIR source=tmux_lib.sh
. "$(dirname -- "${BASH_SOURCE[0]}")/tmux_lib.sh"

# The candidates of the key src, best first: one exact match whose name holds
# an escape sequence that would set the window title if it reached the
# terminal, twelve that begin with the key, one in UTF-8 with wide characters.
{
  printf '\\esc\033]0;pwned\a\\src\n'
  for i in 01 02 03 04 05 06 07 08 09 10 11 12; do printf '\\proj\\src%s\n' "$i"; done
  printf '\\work\\Caf\xc3\xa9\\src\xe6\x97\xa5\xe6\x9c\xac\n'
  printf '\\other\\dir\n\\only\\uniq\n'
  printf '\\osc\033]2;pwned\a\\lonely\n'
} >"$work/index"
# shellcheck disable=SC2034 # for the scripts that source this file
esc_path=$'\\esc\033]0;pwned\a\\src'
# shellcheck disable=SC2034 # for the scripts that source this file
cafe_path=$'\\work\\Caf\xc3\xa9\\src\xe6\x97\xa5\xe6\x9c\xac'
# shellcheck disable=SC2034 # for the scripts that source this file
lonely_path=$'\\osc\033]2;pwned\a\\lonely'
src_path() { printf '\\proj\\src%s' "$1"; }

# run.sh TAG ARGS...: draws a known screen, waits for the go, runs zfncmp with
# ARGS (its outputs, status, pid and the terminal's mode before and after in
# files named by TAG), then waits again, so that nothing changes the screen
# before the test has looked at it. From its environment, screen=FILE draws
# that file instead, close_fd=N starts zfncmp with that standard descriptor
# closed and ignore='USR1 ...' with those signals ignored. Core dumps are
# off: some signals would leave one.
cat >"$work/run.sh" <<EOF
#!/bin/bash
tag=\$1
shift
cd "$work"
stty -g >"\$tag.mode.before"
# The shell's own reports (a child killed by a signal) would change the screen.
exec 2>"\$tag.sh.err"
if [ -n "\${screen-}" ]; then
  cat "\$screen"
else
  printf '\033[H\033[2J\033[1;31mred\033[m line\nsecond line\nthe cursor waits here ->'
fi
read -r _ <"\$tag.go"
ulimit -c 0
sh -c 'echo \$\$ >"\$0.pid"
  case \${close_fd-} in 0) exec 0<&- ;; 1) exec 1>&- ;; 2) exec 2>&- ;; esac
  [ -z "\${ignore-}" ] || trap "" \$ignore
  exec "\$@"' "\$tag" "$zfncmp" "\$@" >"\$tag.out" 2>"\$tag.err"
echo \$? >"\$tag.status.new"
stty -g >"\$tag.mode.after"
mv "\$tag.status.new" "\$tag.status"
read -r _ <"\$tag.done"
EOF
chmod +x "$work/run.sh"

start_tmux 0 "HISTFILE=/dev/null PS1='$ ' bash --norc --noprofile -i"

# wait_for WHAT COMMAND...: polls COMMAND until it succeeds, for ten seconds.
wait_for() {
  local what=$1 i
  shift
  for ((i = 0; i < 1000; i++)); do
    "$@" && return 0
    sleep 0.01
  done
  fail "timed out waiting for $what; the pane shows:"
  tm capture-pane -p -t 0 | sed 's/^/    /'
  cursor | sed 's/^/    /'
  return 1
}

pane() { tm capture-pane -p -e -t 0; }
shows() { tm capture-pane -p -t 0 | grep -qF -- "$1"; }
row() { tm capture-pane -p -t 0 | sed -n "$(($1 + 1))p"; }
row_is() { [[ $(row "$1") == "$2" ]]; }
# The cursor's column and row, whether it is visible, and whether the
# alternate screen is on.
cursor() { tm display -p -t 0 '#{cursor_x},#{cursor_y} visible=#{cursor_flag} alternate=#{alternate_on}'; }
cursor_is() { [[ $(cursor) == "$1" ]]; }
keys() { tm send-keys -t 0 "$@"; }

# prepare TAG ARGS...: has run.sh show the known screen, ready to run
# zfncmp ARGS with the variables of $run_env, and notes the screen and the
# cursor in $before and $before_cursor. go TAG starts zfncmp; start does both.
# With screen=FILE in $run_env, $ready is what shows once it is drawn.
run_env=
ready='the cursor waits here ->'
prepare() {
  local tag=$1
  shift
  mkfifo "$work/$tag.go" "$work/$tag.done"
  local args=() a
  for a in "$@"; do args+=("$(printf '%q' "$a")"); done
  keys -l "$run_env $work/run.sh $tag ${args[*]}"
  keys Enter
  wait_for "the screen of $tag" shows "$ready"
  before=$(pane)
  before_cursor=$(cursor)
}
go() { echo >"$work/$1.go"; }
start() {
  prepare "$@"
  go "$1"
}

# finished TAG: waits for zfncmp to end.
finished() { wait_for "the end of $1" test -f "$work/$1.status"; }

# release TAG: lets run.sh end and the shell show its prompt again. Where
# the prompt stands is the shell's affair, long after zfncmp has ended: now
# and then bash draws it over the line the cursor was on.
prompt_shown() { [[ $(tm capture-pane -p -t 0 | grep . | tail -n 1) == *'$' ]]; }
release() {
  echo >"$work/$1.done"
  wait_for "the prompt after $1" prompt_shown
  keys -l clear
  keys Enter
  wait_for "a clear screen after $1" cursor_is '2,0 visible=1 alternate=0'
}

# outcome TAG STATUS STDERR STDOUT: zfncmp ended with STATUS and wrote exactly
# these bytes.
outcome() {
  [[ $(cat "$work/$1.status") == "$2" ]] &&
    cmp -s "$work/$1.err" <(printf '%s' "$3") &&
    cmp -s "$work/$1.out" <(printf '%s' "$4")
}

# not_in FILE TEXT: FILE does not hold TEXT.
not_in() { ! grep -qF -- "$2" "$1"; }

# as_before TAG: the screen, its colours, the cursor and the terminal's mode
# are what they were before zfncmp ran.
as_before() {
  [[ $(pane) == "$before" && $(cursor) == "$before_cursor" ]] &&
    cmp -s "$work/$1.mode.before" "$work/$1.mode.after"
}
