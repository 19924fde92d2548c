# tmux_end.sh: the end of a private tmux server, for the terminal tests.
# shellcheck shell=bash

# tmux_end SOCKET: kills every process that the server's panes started, then
# the server. Killing the server alone hangs up the panes' terminals, and a
# shell that is stopped, or a job of another, then may stay behind for good,
# spinning on a terminal that is gone.
tmux_end() {
  local pid
  for pid in $(tmux -S "$1" list-panes -a -F '#{pane_pid}' 2>/dev/null); do
    # Each pane's first process leads a session of its own.
    pkill -KILL -s "$pid" 2>/dev/null
  done
  tmux -S "$1" kill-server 2>/dev/null
}
