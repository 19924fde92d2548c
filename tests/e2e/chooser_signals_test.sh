#!/usr/bin/env bash
# Runs the built zfncmp in a real terminal (tmux) and checks how the chooser
# ends or pauses from outside the key table: Ctrl-C, SIGTERM, SIGHUP, Ctrl-Z
# and SIGTSTP, a window resize; that lookups which need no chooser leave the
# terminal alone; and what happens when no terminal can be had.
# shellcheck source-path=SCRIPTDIR source=chooser_lib.sh
. "$(dirname -- "$0")/chooser_lib.sh"

top=' ┌─────────────────────┤Zuvanto Folder Navigator v2.21├──────────────────────┐'
page_shown() { shows 'Zuvanto Folder Navigator v2.21' && cursor_is "$1"; }

start ctrlc "$work/index" src
wait_for "the page" shows '2. /proj/src01'
keys C-c
finished ctrlc
expect "Ctrl-C cancels with status 1" outcome ctrlc 1 '' ''
expect "the screen is as before after Ctrl-C" as_before ctrlc
release ctrlc

start int "$work/index" src
wait_for "the page" shows '2. /proj/src01'
kill -INT "$(cat "$work/int.pid")"
finished int
expect "SIGINT cancels like Ctrl-C" outcome int 1 '' ''
expect "the screen is as before after SIGINT" as_before int
release int

# Every signal whose default action ends the process gives the terminal
# back first, then ends it by that signal.
for sig in TERM HUP QUIT PIPE USR1 USR2 ALRM VTALRM PROF XCPU XFSZ; do
  start "$sig" "$work/index" src
  wait_for "the page" shows '2. /proj/src01'
  kill -"$sig" "$(cat "$work/$sig.pid")"
  finished "$sig"
  expect "SIG$sig ends the process by the signal" outcome "$sig" $((128 + $(kill -l "$sig"))) '' ''
  expect "the screen is as before after SIG$sig" as_before "$sig"
  release "$sig"
done

# A signal the caller chose to ignore stays ignored.
run_env="ignore='USR1 PIPE'"
start ignored "$work/index" src
wait_for "the page" shows '2. /proj/src01'
kill -USR1 "$(cat "$work/ignored.pid")"
kill -PIPE "$(cat "$work/ignored.pid")"
keys Down
wait_for "page two after ignored signals" shows '1. /proj/src09'
keys 1
finished ignored
run_env=
expect "ignored signals change nothing" outcome ignored 1 "$(src_path 09)" ''
expect "the screen is as before after ignored signals" as_before ignored
release ignored

# A SIGTSTP from outside stops zfncmp alone: nothing else writes to the
# screen meanwhile, so it must be exactly as before.
start tstp "$work/index" src
wait_for "the page" shows '2. /proj/src01'
keys Down
wait_for "page two" shows '1. /proj/src09'
kill -TSTP "$(cat "$work/tstp.pid")"
wait_for "the terminal given back" cursor_is "$before_cursor"
expect "the screen is as before while stopped" test "$(pane)" = "$before"
kill -CONT "$(cat "$work/tstp.pid")"
wait_for "page two again" shows '1. /proj/src09'
expect "the page is whole again" test "$(row 2)" = "$top"
keys 1
finished tstp
expect "a pick after a stop" outcome tstp 1 "$(src_path 09)" ''
expect "the screen is as before after the stop" as_before tstp
release tstp

# Ctrl-Z stops the job, and the shell's fg brings the page back.
start ctrlz "$work/index" src
wait_for "the page" shows '2. /proj/src01'
keys C-z
wait_for "the shell's prompt" shows 'Stopped'
prompt_row=$(($(tm capture-pane -p -t 0 | grep -n '^\$$' | tail -n 1 | cut -d: -f1) - 1))
expect "the screen before shows again" \
  test "$(tm capture-pane -p -e -t 0 | head -n 3)" = "$(head -n 3 <<<"$before")"
expect "the shell's prompt comes below it" test "$prompt_row" -gt 3
expect "the cursor behind the prompt on the main screen" \
  cursor_is "2,$prompt_row visible=1 alternate=0"
keys -l fg
keys Enter
wait_for "the page after fg" shows '2. /proj/src01'
expect "the page is whole after fg" test "$(row 2)" = "$top"
keys Escape
finished ctrlz
expect "Esc after a suspend cancels" outcome ctrlz 1 '' ''
expect "the terminal's mode is as before after a suspend" \
  cmp -s "$work/ctrlz.mode.before" "$work/ctrlz.mode.after"
echo >"$work/ctrlz.done"
wait_for "the prompt after ctrlz" shows 'the cursor waits here ->'
keys -l clear
keys Enter
wait_for "a clear screen after ctrlz" cursor_is '2,0 visible=1 alternate=0'

# Started with SIGTSTP ignored, as the shell functions start it, Ctrl-Z
# does nothing: no stop, the page stays up and takes the next key.
run_env="ignore=TSTP"
start tstpignored "$work/index" src
wait_for "the page" shows '2. /proj/src01'
keys C-z Down
wait_for "page two after Ctrl-Z" shows '1. /proj/src09'
expect "SIGTSTP ignored: the page never left" grep -q 'alternate=1' <(cursor)
keys 1
finished tstpignored
run_env=
expect "SIGTSTP ignored: a pick after Ctrl-Z" outcome tstpignored 1 "$(src_path 09)" ''
expect "SIGTSTP ignored: the screen is as before" as_before tstpignored
release tstpignored

# In its session leader's process group (a script run as the terminal's own
# program) nothing could resume it: Ctrl-Z does nothing either.
cat >"$work/lead.sh" <<EOF
cd "$work"
sh -c 'echo \$\$ >lead.pid; exec "\$0" index src' "$zfncmp" 2>lead.err
echo \$? >lead.status
sleep 60
EOF
tm new-window -d -n lead "sh $work/lead.sh"
lead_shows() { tm capture-pane -p -t lead | grep -qF -- "$1"; }
wait_for "the page in a session of its own" lead_shows '2. /proj/src01'
tm send-keys -t lead C-z Down
wait_for "page two after Ctrl-Z as session leader" lead_shows '1. /proj/src09'
tm send-keys -t lead 1
wait_for "the end as session leader" test -s "$work/lead.status"
expect "session leader: a pick after Ctrl-Z" \
  test "$(cat "$work/lead.status"):$(cat "$work/lead.err")" = "1:$(src_path 09)"
tm kill-window -t lead

start resize "$work/index" src
wait_for "the page" shows '2. /proj/src01'
tm resize-window -t 0 -x 60 -y 20
wait_for "the page at 60 columns" test "$(tm display -p -t 0 '#{pane_width}')" = 60
wait_for "the page drawn again" row_is 2 ' ┌────────────┤Zuvanto Folder Navigator v2.21├─────────────┐'
expect "the frame narrows with the window" row_is 3 "$(printf ' │ 1. %s%34s │' '/esc←]0;pwned•/src' '')"
tm resize-window -t 0 -x 80 -y 25
wait_for "the page at 80 columns" row_is 2 "$top"
keys Escape
finished resize
expect "Esc after a resize cancels" outcome resize 1 '' ''
expect "the cursor is visible on the main screen" grep -q 'visible=1 alternate=0' <(cursor)
release resize

# Lookups that show no chooser write not a byte to the terminal.
for key in uniq nothing; do
  prepare "quiet$key" "$work/index" "$key"
  : >"$work/quiet$key.bytes"
  tm pipe-pane -t 0 -o "cat >>'$work/quiet$key.bytes'"
  go "quiet$key"
  finished "quiet$key"
  tm pipe-pane -t 0
  expect "no byte to the terminal for $key" test ! -s "$work/quiet$key.bytes"
  expect "the screen is as before for $key" as_before "quiet$key"
  release "quiet$key"
done
expect "one candidate is delivered at once" outcome quietuniq 1 '\only\uniq' ''
expect "no candidate" outcome quietnothing 1 '' $'No directories...\n'

# Terminals the chooser cannot use: one line on standard output, nothing on
# standard error, status 1, and the terminal untouched.
reason='No terminal for the directory chooser: '
for t in nosuch dumb escape; do
  case $t in
    nosuch) run_env='TERM=nosuch-term' want='the terminal type "nosuch-term" is unknown' ;;
    dumb) run_env='TERM=dumb' want='the terminal type "dumb" cannot move the cursor' ;;
    escape) run_env="TERM=$'\\e]0;pwned\\a'" want='the terminal type "?]0;pwned?" is unknown' ;;
  esac
  prepare "$t" "$work/index" src
  tm pipe-pane -t 0 -o "cat >>'$work/$t.bytes'"
  go "$t"
  finished "$t"
  tm pipe-pane -t 0
  expect "TERM $t: the reason on standard output" outcome "$t" 1 '' "$reason$want"$'\n'
  expect "TERM $t: no byte to the terminal" test ! -s "$work/$t.bytes"
  expect "TERM $t: the screen is as before" as_before "$t"
  release "$t"
done
run_env=

setsid -w "$zfncmp" "$work/index" src </dev/null >"$work/notty.out" 2>"$work/notty.err"
status=$?
expect "without a controlling terminal: status 1" test "$status" = 1
expect "without a controlling terminal: nothing on standard error" test ! -s "$work/notty.err"
expect "without a controlling terminal: the reason in one line" \
  grep -qx "$reason/dev/tty cannot be opened (.*)" "$work/notty.out"
expect "without a controlling terminal: one line only" test "$(wc -l <"$work/notty.out")" = 1

finish
