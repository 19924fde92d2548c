#!/usr/bin/env bash
# Runs the built zfncmp in a real terminal (tmux) with one of its standard
# descriptors closed: whatever it writes for the caller must never reach
# the terminal, where a name holding an escape sequence would drive it.
# shellcheck source-path=SCRIPTDIR source=chooser_lib.sh
. "$(dirname -- "$0")/chooser_lib.sh"

title() { tm display -p -t 0 '#{pane_title}'; }

# One match, a pick in the chooser, no match; the path delivered, if any,
# on standard error.
# CLOSED  KEY     KEYS  STATUS  STDERR
cases=(
  "0       lonely  -     1       lonely_path"
  "1       lonely  -     1       lonely_path"
  "2       lonely  -     1       -"
  "0       src     1     1       esc_path"
  "1       src     1     1       esc_path"
  "2       src     1     1       -"
  "1       xyzzy   -     1       -"
)
for c in "${cases[@]}"; do
  read -r closed key send status err <<<"$c"
  [[ $err == - ]] && err= || err=${!err}
  label="fd $closed closed, key $key"
  tag=closed$closed$key
  run_env="close_fd=$closed"
  tm select-pane -t 0 -T clean
  prepare "$tag" "$work/index" "$key"
  : >"$work/$tag.bytes"
  tm pipe-pane -t 0 -o "cat >>'$work/$tag.bytes'"
  go "$tag"
  if [[ $send != - ]]; then
    wait_for "the page" shows '2. /proj/src01'
    keys "$send"
  fi
  finished "$tag"
  tm pipe-pane -t 0
  expect "$label: the status and what the open streams carry" outcome "$tag" "$status" "$err" ''
  expect "$label: no escape sequence of a name reaches the terminal" \
    not_in "$work/$tag.bytes" $'\e]'
  expect "$label: no control byte of a name reaches the terminal" not_in "$work/$tag.bytes" $'\a'
  [[ $send == - ]] && expect "$label: not a byte to the terminal" test ! -s "$work/$tag.bytes"
  expect "$label: the window title is untouched" test "$(title)" != pwned
  expect "$label: the screen is as before" as_before "$tag"
  release "$tag"
done
run_env=

finish
