#!/usr/bin/env bash
# Runs the built zfncmp in a real terminal (tmux) at 100x30, 60x20 and
# 40x12, on the alternate screen and below the cursor (TERM=linux): the
# frame fits the window, every character of a path shows on its lines, a
# window too short for nine entries pages by those that fit, and a digit
# picks only an entry the screen shows.
# shellcheck source-path=SCRIPTDIR source=chooser_lib.sh
. "$(dirname -- "$0")/chooser_lib.sh"

# One path of 77 characters, then eleven short ones; the key src takes
# them in this order, line n the n-th candidate.
{
  printf '\\home\\ann\\projects\\data-pipeline\\vendor\\github.com\\platform\\gs\\cachetools\\src\n'
  printf '\\home\\ann\\projects\\webapp\\src\n\\srv\\src\n'
  for i in 1 2 3 4 5 6 7 8 9; do printf '\\proj\\src0%s\n' "$i"; done
} >"$work/sizes.index"

cat >"$work/wide.screen" <<'EOF'


 ┌─────────────────────┤Zuvanto Folder Navigator v2.21├──────────────────────┐
 │ 1. /home/ann/projects/data-pipeline/vendor/github.com/platform/gs/cacheto │
 │    ols/src                                                                │
 │ 2. /home/ann/projects/webapp/src                                          │
 │ 3. /srv/src                                                               │
 │ 4. /proj/src01                                                            │
 │ 5. /proj/src02                                                            │
 │ 6. /proj/src03                                                            │
 │ 7. /proj/src04                                                            │
 │ 8. /proj/src05                                                            │
 │ 9. /proj/src06                                                            ↓
 └───────────────────────────────────────────────────────────────────────────┘
EOF
cat >"$work/sixty.screen" <<'EOF'


 ┌────────────┤Zuvanto Folder Navigator v2.21├─────────────┐
 │ 1. /home/ann/projects/data-pipeline/vendor/github.com/p │
 │    latform/gs/cachetools/src                            │
 │ 2. /home/ann/projects/webapp/src                        │
 │ 3. /srv/src                                             │
 │ 4. /proj/src01                                          │
 │ 5. /proj/src02                                          │
 │ 6. /proj/src03                                          │
 │ 7. /proj/src04                                          │
 │ 8. /proj/src05                                          │
 │ 9. /proj/src06                                          ↓
 └─────────────────────────────────────────────────────────┘
EOF
# Eight rows for entries: the first page holds six, the second the rest.
cat >"$work/forty_one.screen" <<'EOF'


 ┌──┤Zuvanto Folder Navigator v2.21├───┐
 │ 1. /home/ann/projects/data-pipeline │
 │    /vendor/github.com/platform/gs/c │
 │    achetools/src                    │
 │ 2. /home/ann/projects/webapp/src    │
 │ 3. /srv/src                         │
 │ 4. /proj/src01                      │
 │ 5. /proj/src02                      │
 │ 6. /proj/src03                      ↓
 └─────────────────────────────────────┘
EOF
cat >"$work/forty_two.screen" <<'EOF'


 ┌──┤Zuvanto Folder Navigator v2.21├───┐
 │ 1. /proj/src04                      ↑
 │ 2. /proj/src05                      │
 │ 3. /proj/src06                      │
 │ 4. /proj/src07                      │
 │ 5. /proj/src08                      │
 │ 6. /proj/src09                      │
 └─────────────────────────────────────┘
EOF
# Below the cursor the page needs ten rows under the user's three: the
# user's text scrolls up by one.
{
  printf 'second line\nthe cursor waits here ->\n'
  tail -n +3 "$work/forty_one.screen"
} >"$work/forty_below.screen"

screen_is() { [[ $(tm capture-pane -p -t 0) == "$(cat "$1")" ]]; }

# KEYS are sent before the screen is checked, PICKS after it (a comma
# between keys); LINE is the index line delivered; AFTER is the screen and
# cursor as before (same), or where the cursor is when the rows the page
# used are blank again.
# SIZE   TERM   KEYS  SCREEN       PICKS  LINE  AFTER
cases=(
  "100x30  -      -     wide         9      9     same"
  "60x20   -      -     sixty        1      1     same"
  "40x12   -      -     forty_one    7,6    6     same"
  "40x12   -      Down  forty_two    7,6    12    same"
  "40x12   -      Down  forty_two    Up,1   1     same"
  "40x12   linux  -     forty_below  7,6    6     24,1"
)
n=0
for c in "${cases[@]}"; do
  read -r size term send screen picks line after <<<"$c"
  n=$((n + 1))
  tag=size$n label="$size $screen, then $picks"
  tm resize-window -t 0 -x "${size%x*}" -y "${size#*x}"
  wait_for "the size $size" test "$(tm display -p -t 0 '#{pane_width}x#{pane_height}')" = "$size"
  run_env=
  [[ $term == - ]] || run_env="TERM=$term"
  start "$tag" "$work/sizes.index" src
  wait_for "$label: the page" shows '2. /home/ann/projects/webapp/src'
  [[ $send == - ]] || keys "$send"
  wait_for "$label: the screen" screen_is "$work/$screen.screen"
  # shellcheck disable=SC2086 # one key a word
  keys ${picks//,/ }
  finished "$tag"
  expect "$label: the path delivered" outcome "$tag" 1 "$(sed -n "${line}p" "$work/sizes.index")" ''
  if [[ $after == same ]]; then
    expect "$label: the screen, the cursor and the mode as before" as_before "$tag"
  else
    expect "$label: the rows used are blank" \
      test -z "$(tm capture-pane -p -t 0 | tail -n +3 | tr -d ' \n')"
    expect "$label: the cursor behind the user's text" cursor_is "$after visible=1 alternate=0"
  fi
  release "$tag"
done
run_env=

finish
