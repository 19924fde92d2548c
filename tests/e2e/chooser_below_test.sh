#!/usr/bin/env bash
# Runs the built zfncmp in a real terminal (tmux) as a terminal without an
# alternate screen (TERM=linux, the Linux text console): the chooser shows
# below the cursor, scrolling the user's text up where it needs the rows,
# and erases only the rows it used. Where such a terminal cannot say where
# its cursor is, the chooser takes the whole screen and clears it after.
# shellcheck source-path=SCRIPTDIR source=chooser_lib.sh
. "$(dirname -- "$0")/chooser_lib.sh"

top=' ┌─────────────────────┤Zuvanto Folder Navigator v2.21├──────────────────────┐'
bottom=' └───────────────────────────────────────────────────────────────────────────┘'
# row_of TEXT: the last row, from 0, that holds TEXT.
row_of() {
  local n
  n=$(tm capture-pane -p -t 0 | grep -nF -- "$1" | tail -n 1 | cut -d: -f1)
  echo $((n - 1))
}
alternate_off() { grep -q 'alternate=0' <(cursor); }

# Long names on page two: it takes more rows than page one.
{
  for i in 1 2 3 4 5 6 7 8 9; do printf '\\s\\grow%s\n' "$i"; done
  for i in 1 2 3; do printf '\\t\\%s\\grow%s\n' "$(printf "%0300d" 0)" "$i"; done
} >"$work/grow.index"

run_env=TERM=linux
# Every way the chooser ends gives back the screen exactly; the page
# starts on the row below the user's cursor.
for end in Escape pick TERM; do
  start "below$end" "$work/index" src
  wait_for "the page" shows '2. /proj/src01'
  expect "$end: the frame starts below the cursor's row" row_is 3 "$top"
  expect "$end: the user's text stays above it" \
    test "$(tm capture-pane -p -e -t 0 | head -n 3)" = "$(head -n 3 <<<"$before")"
  expect "$end: no alternate screen" alternate_off
  case $end in
    Escape) keys Escape; status=1 path= ;;
    pick) keys Down 2; status=1 path=$(src_path 10) ;;
    TERM) kill -TERM "$(cat "$work/below$end.pid")"; status=143 path= ;;
  esac
  finished "below$end"
  expect "$end: the outcome" outcome "below$end" "$status" "$path" ''
  expect "$end: the screen, the cursor and the mode as before" as_before "below$end"
  release "below$end"
done

# A page that needs more rows than the last takes them.
start grow "$work/grow.index" grow
wait_for "page one" shows '9. /s/grow9'
keys Down
wait_for "page two" shows '1. /t/'
expect "page two: the user's text above it" row_is 2 'the cursor waits here ->'
expect "page two: the frame below it" row_is 3 "$top"
expect "page two: seventeen rows" row_is 19 "$bottom"
keys Up
wait_for "page one again" shows '9. /s/grow9'
expect "page one again: the rows it no longer needs are blank" row_is 14 ''
keys Escape
finished grow
expect "a page that grew: the screen as before" as_before grow
release grow

# Near the bottom the user's text scrolls up to make room, and stays so.
{
  printf '\033[H\033[2J'
  for ((i = 1; i <= 22; i++)); do printf 'line %s\n' "$i"; done
  printf 'the bottom waits ->'
} >"$work/low.screen"
run_env="TERM=linux screen=$work/low.screen" ready='the bottom waits ->'
start low "$work/index" src
wait_for "the page" shows '2. /proj/src01'
expect "near the bottom: the text scrolled up by nine rows" row_is 0 'line 10'
expect "near the bottom: the cursor's row above the frame" row_is 13 'the bottom waits ->'
expect "near the bottom: the frame fills the last rows" row_is 24 "$bottom"
keys 3
finished low
expect "near the bottom: the pick" outcome low 1 "$(src_path 02)" ''
expect "near the bottom: the text stays where it scrolled" \
  test "$(tm capture-pane -p -t 0 | head -n 14)" = "$(printf '%s\n' "$(sed -n '10,23p' "$work/low.screen")")"
expect "near the bottom: the rows it used are blank" \
  test -z "$(tm capture-pane -p -t 0 | sed -n '15,25p' | tr -d ' \n')"
expect "near the bottom: the cursor back behind the text" cursor_is '19,13 visible=1 alternate=0'
expect "near the bottom: the mode as before" cmp -s "$work/low.mode.before" "$work/low.mode.after"
release low
ready='the cursor waits here ->'

# At the start of an empty line the page starts on the cursor's own row.
printf '\033[H\033[2Jthe line above\n' >"$work/start.screen"
run_env="TERM=linux screen=$work/start.screen" ready='the line above'
start start "$work/index" src
wait_for "the page" shows '2. /proj/src01'
expect "at the start of a line: the frame on the cursor's row" row_is 1 "$top"
keys Escape
finished start
expect "at the start of a line: the screen, the cursor and the mode as before" as_before start
echo >"$work/start.done"
wait_for "the prompt after start" row_is 1 '$'
keys -l clear
keys Enter
wait_for "a clear screen after start" cursor_is '2,0 visible=1 alternate=0'
ready='the cursor waits here ->'

# Ctrl-Z gives the rows back to the shell; fg shows the page again below
# what the shell wrote.
run_env=TERM=linux
start stop "$work/index" src
wait_for "the page" shows '2. /proj/src01'
keys C-z
wait_for "the shell's prompt" shows 'Stopped'
expect "stopped: the page is gone" test -z "$(tm capture-pane -p -t 0 | grep -F 'Zuvanto')"
expect "stopped: the user's text is still there" row_is 2 'the cursor waits here ->'
keys -l fg
keys Enter
wait_for "the page after fg" shows '2. /proj/src01'
# The shell echoes the job's command, on as many rows as it takes: joined
# again, it is the line right above the page.
above_page=$(tm capture-pane -p -J -t 0 | sed 's/ *$//' | grep -B1 -xF -- "$top" | head -n 1)
expect "after fg: the page right below the shell's lines" \
  test "$above_page" = "$run_env $work/run.sh stop $work/index src"
expect "after fg: the user's text above" row_is 2 'the cursor waits here ->'
page_row=$(row_of "$top")
keys Escape
finished stop
expect "after fg: Esc cancels" outcome stop 1 '' ''
expect "after fg: no frame is left" test -z "$(tm capture-pane -p -t 0 | grep -F 'Zuvanto')"
expect "after fg: the cursor where the page began" cursor_is "0,$page_row visible=1 alternate=0"
expect "after fg: the mode as before" cmp -s "$work/stop.mode.before" "$work/stop.mode.after"
echo >"$work/stop.done"
wait_for "the prompt after stop" shows 'the cursor waits here ->'
keys -l clear
keys Enter
wait_for "a clear screen after stop" cursor_is '2,0 visible=1 alternate=0'

# A terminal of that kind that does not report its cursor: a description
# of our own, without the request.
mkdir -p "$work/terminfo"
infocmp -x linux | sed 's/u7=[^,]*,//' | sed '1,/^linux/s/^linux[^,]*,/linux-noreport|linux without the cursor report,/' |
  tic -x -o "$work/terminfo" /dev/stdin
run_env="TERMINFO=$work/terminfo TERM=linux-noreport"
start whole "$work/index" src
wait_for "the page" shows '2. /proj/src01'
expect "no cursor report: the page over the whole screen" row_is 0 ''
expect "no cursor report: the frame in row 2" row_is 2 "$top"
keys Escape
finished whole
expect "no cursor report: Esc cancels" outcome whole 1 '' ''
expect "no cursor report: the screen is cleared" test -z "$(tm capture-pane -p -t 0 | tr -d ' \n')"
expect "no cursor report: the cursor at the top" cursor_is '0,0 visible=1 alternate=0'
expect "no cursor report: the mode as before" cmp -s "$work/whole.mode.before" "$work/whole.mode.after"
echo >"$work/whole.done"
wait_for "the prompt after whole" shows '$'
keys -l clear
keys Enter
wait_for "a clear screen after whole" cursor_is '2,0 visible=1 alternate=0'
run_env=

finish
