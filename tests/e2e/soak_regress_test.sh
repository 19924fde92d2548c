#!/usr/bin/env bash
# Runs again, exactly, the cases the soak once failed on, in a real terminal
# (tmux on a private server).
#   soak_regress_test.sh path/to/zfncmp
# shellcheck source-path=SCRIPTDIR source=soak_lib.sh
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

# Paging that ncurses does by scrolling a region of the screen: it saves
# and restores the cursor around that, in the terminal's one slot for a
# saved position, and the cursor must still come back to the user's place.
# The index of the soak run that showed it; Rn stands for the first n
# characters of abcdefghijabcdefghij...
label="paging by a scroll, then Esc"
lines=('C:\s0\R11\abdoc0' 'C:\s1\R303\abdoc1' 'C:\s4\R12\doc4' 'C:\s5\Work\R163\xxx\doc'
  'C:\s6\R9\doc' 'C:\s7\R2\abdoc7' 'C:\s8\R15\doc8' 'C:\s9\exx\R478\axb\abdoc9xx'
  'C:\s10\R257\doc10' 'C:\s11\R226\doc' 'C:\s12\doc12' 'C:\s13\R13\doc' 'C:\s14\R12\abdoc14'
  'C:\s15\doc' 'C:\s16\R39\doc16' 'C:\s17\doc' 'C:\s18\R23\R140\abdoc18' 'C:\s19\R12\doc19'
  'C:\s20\R7\doc20' 'C:\s21\R5\doc21' 'C:\s22\doc' 'C:\s23\R13\doc')
printf -v letters '%*s' 600 ''
letters=${letters// /abcdefghij}
for line in "${lines[@]}"; do
  while [[ $line =~ R([0-9]+) ]]; do line=${line/"${BASH_REMATCH[0]}"/${letters:0:BASH_REMATCH[1]}}; done
  printf '%s\n' "$line"
done >"$work/scroll.index"
printf doc >"$work/scroll.key"
marker="case scroll" cursor=57,19
printf '\e[H\e[2J%s\e[20;58H' "$marker" >"$work/scroll.screen"
begin scroll || exit 1
# Both at once: page three is drawn straight over page one.
tm send-keys -t soak Down Down
wait_for "page three" 10 shows '1. C:/s18/' || exit 1
tm send-keys -t soak Escape
ended scroll && verdict scroll 1 '' && pass

finish
