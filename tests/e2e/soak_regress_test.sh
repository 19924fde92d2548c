#!/usr/bin/env bash
# Runs again, exactly, the cases the soak once failed on, in a real terminal
# (tmux on a private server).
#   soak_regress_test.sh path/to/zfncmp
. "$(dirname -- "$0")/soak_lib.sh"

# Twelve candidates of the key src.
for i in 01 02 03 04 05 06 07 08 09 10 11 12; do printf 'C:\\proj\\src%s\n' "$i"; done >"$work/twelve"

# run_case TAG: a screen of lines that the terminal rewraps into more rows
# than it has when the window narrows, above and below the cursor, which is
# in column 3 of a line with more text after it.
run_case() {
  cp "$work/twelve" "$work/$1.index"
  printf src >"$work/$1.key"
  marker="case $1" cursor=3,19
  {
    printf '\e[H\e[2J%s' "$marker"
    for ((i = 2; i <= 25; i++)); do
      printf '\e[%d;30H\e[3%dmline %d of the screen\e[m' "$i" $((i % 8)) "$i"
    done
    printf '\e[20;4H'
  } >"$work/$1.screen"
}

# At another size the cursor goes where the terminal's own restore puts it,
# not to the row and column it had before: the terminal moved the user's
# lines, and those are stale.
for end in Escape TERM; do
  label="an end at 17x33 by $end"
  tag=narrow$end
  run_case "$tag"
  control "$tag" 17 33 && begin "$tag" && resize 17 33 || break
  if [[ $end == Escape ]]; then
    tm send-keys -t soak Escape
    status=1
  else
    kill -s TERM "$(pid_of "$tag")"
    status=143
  fi
  ended "$tag" && resize 80 25 && verdict "$tag" "$status" '' && pass
done

# At the size it had, the cursor is back in its row and column.
label="a resize and back, then a pick"
run_case back
begin back && resize 17 33 && resize 80 25 || exit 1
tm send-keys -t soak 3
ended back && verdict back 1 'C:\proj\src03' && pass

finish
