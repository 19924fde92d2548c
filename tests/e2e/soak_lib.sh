# shellcheck shell=bash
# soak_lib.sh: what the soak scripts share: a private tmux server with one
# 80x25 UTF-8 pane whose driver runs zfncmp once for each run over a screen
# of the test's own, the pane's state before and after, control runs, and
# the verdict on a run. Sourced, with the path of zfncmp as the script's
# first argument; $label names the current run in failures.
# SOAK_KEEP=1 keeps the runs' files for a look after a failure.
keep_work=${SOAK_KEEP-}
# shellcheck source-path=SCRIPTDIR source=tmux_lib.sh
. "$(dirname -- "${BASH_SOURCE[0]}")/tmux_lib.sh"
label=start
# Each run sets what its screen shows once drawn, and where its cursor is.
marker='' cursor=''

# The pane runs this loop: for each run TAG it draws TAG.screen, notes the
# terminal's mode, runs zfncmp over TAG.index with the key in TAG.key once
# told to go, notes the mode again and waits until the test has looked at
# the pane. A control run (TAG.ctl) only takes the alternate screen and
# gives it back when told, as every full-screen program does: it shows what
# the terminal itself makes of a size change while a program has the screen.
mkfifo "$work/cmd" "$work/go" "$work/done"
cat >"$work/driver.sh" <<EOF
#!/bin/bash
cd "$work"
# The shell's reports of a child killed by a signal would change the screen,
# and some signals would leave a core dump.
exec 2>driver.err
ulimit -c 0
while read -r tag <cmd; do
  cat "\${tag%.ctl}.screen"
  if [[ \$tag == *.ctl ]]; then
    tput smcup
    read -r _ <go
    tput rmcup
    read -r _ <done
    continue
  fi
  stty -g >"\$tag.mode.before"
  read -r _ <go
  sh -c 'echo \$\$ >"\$0.pid"; exec "\$@"' "\$tag" "$zfncmp" "\$tag.index" "\$(cat "\$tag.key")" \
    >"\$tag.out" 2>"\$tag.err"
  echo \$? >"\$tag.status.new"
  stty -g >"\$tag.mode.after"
  mv "\$tag.status.new" "\$tag.status"
  read -r _ <done
done
EOF
chmod +x "$work/driver.sh"

start_tmux soak "$work/driver.sh" 'set -g remain-on-exit on'
pane_tty=$(tm display -p -t soak '#{pane_tty}')

# wait_for WHAT SECONDS COMMAND...: polls COMMAND until it succeeds.
wait_for() {
  local what=$1 tries=$(($2 * 100)) i
  shift 2
  for ((i = 0; i < tries; i++)); do
    "$@" && return 0
    sleep 0.01
  done
  fail "$label: timed out waiting for $what; the pane shows:"
  tm capture-pane -p -t soak | sed 's/^/    /'
  return 1
}
# tell FIFO [LINE]: wakes the driver where it waits; false when it does not.
tell() {
  printf '%s\n' "${2-}" >"$work/$1" &
  local writer=$! i
  for ((i = 0; i < 500; i++)); do
    kill -0 "$writer" 2>/dev/null || { wait "$writer"; return 0; }
    sleep 0.01
  done
  kill "$writer" 2>/dev/null
  fail "$label: the driver does not read $1"
  return 1
}

flags='#{cursor_x},#{cursor_y} cursor=#{cursor_flag} alternate=#{alternate_on} insert=#{insert_flag}'
flags+=' keypad=#{keypad_flag},#{keypad_cursor_flag} origin=#{origin_flag} wrap=#{wrap_flag}'
flags+=' mouse=#{mouse_any_flag} region=#{scroll_region_upper}-#{scroll_region_lower}'
flags+=' size=#{pane_width}x#{pane_height} title=#{pane_title}'
# What the pane shows and the state of its terminal, colours included.
state() {
  tm capture-pane -p -e -t soak
  tm display -p -t soak "$flags"
}
as_expected() { [[ $(state) == "$expected" ]]; }
alternate_is() { [[ $(tm display -p -t soak '#{alternate_on}') == "$1" ]]; }
shows() { tm capture-pane -p -t soak | grep -qF -- "$1"; }
chooser_up() { shows 'Zuvanto Folder Navigator' && alternate_is 1; }
# The run's screen is drawn once it shows $marker and the cursor is at $cursor.
screen_up() { shows "$marker" && [[ $(tm display -p -t soak '#{cursor_x},#{cursor_y}') == "$cursor" ]]; }
# The size the kernel gives the pane's terminal: zfncmp has its SIGWINCH.
tty_size_is() { [[ $(stty -F "$pane_tty" size 2>/dev/null) == "$2 $1" ]]; }
resize() {
  tm resize-window -t soak -x "$1" -y "$2"
  wait_for "the size ${1}x$2" 10 tty_size_is "$1" "$2"
}

# control TAG WIDTH HEIGHT: a control run over TAG.screen that ends at
# WIDTH x HEIGHT and then is 80x25 again; sets expected to what the pane
# shows then.
control() {
  tell cmd "$1.ctl" || return 1
  # The control takes the alternate screen right after drawing the main one.
  wait_for "the control's screen" 10 alternate_is 1 || return 1
  # A window grown again takes back lines from the history: the same ones.
  tm clear-history -t soak
  resize "$2" "$3" || return 1
  tell go || return 1
  wait_for "the control's end" 10 alternate_is 0 || return 1
  resize 80 25 || return 1
  expected=$(state)
  tell 'done'
}

# begin TAG: has the driver draw TAG.screen and start zfncmp, and waits for
# the chooser unless told early=1. Sets before, and expected unless a
# control run set it already (then clear it for the next run).
begin() {
  tell cmd "$1" || return 1
  wait_for "the screen of $1" 10 screen_up || return 1
  tm clear-history -t soak
  before=$(state)
  [[ -n ${expected-} ]] || expected=$before
  tell go || return 1
  ((${early-0})) || wait_for "the chooser" 10 chooser_up
}

pid_of() { cat "$work/$1.pid"; }
ended() { wait_for "the end of zfncmp" 10 test -e "$work/$1.status"; }

# verdict TAG STATUS DELIVERED: once zfncmp has ended (ended TAG), whether
# it ended with STATUS, wrote DELIVERED on standard error and nothing on
# standard output, and left the terminal's mode and the pane as expected.
# Clears expected for the next run and lets the driver go on.
verdict() {
  local tag=$1 ok=0
  [[ $(cat "$work/$tag.status") == "$2" ]] ||
    { fail "$label: status $(cat "$work/$tag.status"), not $2"; ok=1; }
  cmp -s "$work/$tag.err" <(printf '%s' "$3") || {
    fail "$label: delivered $(od -c "$work/$tag.err" | head -3), not $(printf '%s' "$3" | od -c | head -3)"
    ok=1
  }
  [[ -s $work/$tag.out ]] && { fail "$label: wrote on standard output: $(head -c 200 "$work/$tag.out")"; ok=1; }
  cmp -s "$work/$tag.mode.before" "$work/$tag.mode.after" ||
    { fail "$label: the terminal's mode changed"; ok=1; }
  if ! wait_for "the pane as before" 3 as_expected; then
    diff <(printf '%s\n' "$expected") <(state) | cat -v | head -20 | sed 's/^/    /'
    ok=1
  fi
  expected=
  tell 'done' || return 1
  return "$ok"
}
