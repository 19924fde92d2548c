#!/usr/bin/env bash
# Runs the built zfncmp in a real terminal (tmux) with more candidates than a
# page: pages, picks with a digit and with Enter, cancels with Esc and with 0,
# and checks the path delivered byte for byte, the status, and that the
# screen, the cursor and the terminal's mode are as before.
# shellcheck source-path=SCRIPTDIR source=chooser_lib.sh
. "$(dirname -- "$0")/chooser_lib.sh"

top=' ┌─────────────────────┤Zuvanto Folder Navigator v2.21├──────────────────────┐'
bottom=' └───────────────────────────────────────────────────────────────────────────┘'
# entry N TEXT [BAR [COLUMNS]]: an entry's line as the pane shows it; TEXT
# takes a column a character unless COLUMNS says otherwise.
entry() {
  local pad=$((70 - ${4:-${#2}}))
  printf ' │ %s. %s%*s %s' "$1" "$2" "$pad" '' "${3:-│}"
}

start page "$work/index" src
wait_for "the first page" shows 'Zuvanto Folder Navigator v2.21'
expect "the frame starts in row 2" test "$(row 2)" = "$top"
expect "raw escape bytes never reach the terminal" test "$(row 3)" = "$(entry 1 '/esc←]0;pwned•/src')"
expect "the arrow down on the ninth line" test "$(row 11)" = "$(entry 9 '/proj/src08' ↓)"
expect "the bottom line" test "$(row 12)" = "$bottom"
# Bright yellow where the terminal has sixteen colours, bold yellow where it has eight.
expect "the frame is yellow on blue" grep -qE $'(\033\\[93m|\033\\[1m\033\\[33m)\033\\[44m' <(pane)
expect "the alternate screen, the cursor hidden" grep -q 'visible=0 alternate=1' <(cursor)
keys Down
wait_for "page two" shows '1. /proj/src09'
expect "page two holds the rest" test "$(row 3)" = "$(entry 1 '/proj/src09' ↑)"
expect "UTF-8 names keep the frame aligned" test "$(row 7)" = "$(entry 5 '/work/Café/src日本' │ 18)"
expect "the page ends after five" test "$(row 8)" = "$bottom"
keys Up
wait_for "page one again" shows '2. /proj/src01'
keys NPage
wait_for "page two again" shows '1. /proj/src09'
keys 5
finished page
expect "a digit picks the entry it labels" outcome page 1 "$cafe_path" ''
expect "the screen is as before after a pick" as_before page
expect "the window title is untouched" test "$(tm display -p -t 0 '#{pane_title}')" != pwned
release page

start enter "$work/index" src
wait_for "the first page" shows '2. /proj/src01'
keys PPage F1 x Left
keys Down
wait_for "page two" shows '1. /proj/src09'
keys Enter
finished enter
expect "Enter on page two picks the tenth" outcome enter 1 "$(src_path 09)" ''
expect "the screen is as before after Enter" as_before enter
release enter

start exact "$work/index" src
wait_for "the first page" shows '2. /proj/src01'
keys 1
finished exact
expect "the path delivered is the exact bytes of the index" outcome exact 1 "$esc_path" ''
release exact

for k in Escape 0; do
  start "cancel$k" "$work/index" src
  wait_for "the first page" shows '2. /proj/src01'
  keys Down
  wait_for "page two" shows '1. /proj/src09'
  keys "$k"
  finished "cancel$k"
  expect "$k cancels" outcome "cancel$k" 1 '' ''
  expect "the screen is as before after $k" as_before "cancel$k"
  release "cancel$k"
done

# NO_COLOR set and not empty: the frame in the terminal's own colours, the
# page the same to the character; set but empty, it counts for nothing.
# NO_COLOR  COLOURED
cases=(
  "unset      yes"
  "empty      yes"
  "1          no"
)
for c in "${cases[@]}"; do
  read -r value coloured <<<"$c"
  case $value in
    unset) run_env= ;;
    empty) run_env='NO_COLOR=' ;;
    *) run_env="NO_COLOR=$value" ;;
  esac
  start "colour$value" "$work/index" src
  wait_for "NO_COLOR $value: the page" shows '2. /proj/src01'
  if [[ $coloured == yes ]]; then
    expect "NO_COLOR $value: yellow on blue" \
      grep -qE $'(\033\\[93m|\033\\[1m\033\\[33m)\033\\[44m' <(pane)
    page_text=$(tm capture-pane -p -t 0)
  else
    expect "NO_COLOR $value: no colour, no attribute at all" test "$(pane)" = "$(tm capture-pane -p -t 0)"
    expect "NO_COLOR $value: the same page" test "$(pane)" = "$page_text"
  fi
  keys 1
  finished "colour$value"
  expect "NO_COLOR $value: a pick" outcome "colour$value" 1 "$esc_path" ''
  expect "NO_COLOR $value: the screen is as before" as_before "colour$value"
  release "colour$value"
done
run_env=

finish
