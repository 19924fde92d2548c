#!/usr/bin/env bash
# Soaks the built zfncmp in a real terminal (tmux on a private server): many
# chooser runs over generated indexes with random keys, some ended by Ctrl-C,
# a signal that ends the process (SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1,
# SIGALRM), some through window resizes. After each run it checks
# the status and the bytes delivered against a model of the pages, and that
# the terminal's mode (stty -g inside the pane), the pane's contents, colours,
# cursor and modes are what they were before.
#   soak_test.sh path/to/zfncmp
# SOAK_RUNS sets the number of runs (default 40); SOAK_SEED the seed of the
# random choices, printed at the start so that a failure can be replayed;
# SOAK_VERBOSE=1 prints each run's keys.
# shellcheck source-path=SCRIPTDIR source=soak_lib.sh
. "$(dirname -- "$0")/soak_lib.sh"
runs=${SOAK_RUNS:-40}
seed=${SOAK_SEED:-$((SRANDOM % 1000000))}
RANDOM=$seed
echo "soak: $runs runs, SOAK_SEED=$seed"

# one_of ELEMENT...: sets REPLY to one of them. (A command substitution
# would draw from a subshell's reseeded RANDOM, and a seed would not replay.)
one_of() {
  local list=("$@")
  REPLY=${list[RANDOM % $#]}
}

# Pieces of names, each with the screen columns of its characters: invalid
# UTF-8, control bytes and zero-width characters take a column a byte.
pieces=(proj src Work 'Program Files' node_modules x64 Café 日本 $'\e]0;pwned\a' $'\e[2J\e[?1049l'
  $'\x9b31m' $'\xff\xfe' $'\xe2\x80\xae' $'e\xcc\x81' $'a\tb' $'a\rb' $'\x7f' $'\x01\x1a')
widths=(1111 111 1111 1111111111111 111111111111 111 1111 22 1111111111 111111111111
  1111 11 111 111 111 111 1 11)
# add_piece: appends a random piece to $name and its columns to $cols. One
# in four is long, so that pages often run below the screen's last row.
add_piece() {
  local i=$((RANDOM % ${#pieces[@]}))
  if ((RANDOM % 4 == 0)); then
    local n=$((10 + RANDOM % 600)) s
    printf -v s '%*s' "$n" ''
    s=${s// /abcdefghij}
    name+=${s:0:n}
    printf -v s '%*s' "$n" ''
    cols+=${s// /1}
  else
    name+=${pieces[i]}
    cols+=${widths[i]}
  fi
}

# lines_of COLUMNS FIELD: the lines an entry whose characters take COLUMNS
# (a digit a character) takes: one per started FIELD columns, a character
# never cut.
lines_of() {
  local w=$1 field=$2 col=0 n=1 i c
  for ((i = 0; i < ${#w}; i++)); do
    c=${w:i:1}
    if ((col + c > field)); then
      n=$((n + 1))
      col=0
    fi
    col=$((col + c))
  done
  echo "$n"
}

keys_of_names=(src lib doc)
# make_index TAG: writes TAG.index and TAG.key, and sets cand (the candidates
# in the order the chooser shows them) and cand_cols (the columns of each
# character of each).
make_index() {
  local tag=$1 key n j k w name cols last
  one_of "${keys_of_names[@]}"
  key=$REPLY
  ((RANDOM % 2)) && key=${key^^}
  n=$((2 + RANDOM % 39))
  local -A cols_of=()
  {
    for ((j = 0; j < n; j++)); do
      name="C:\\s$j\\" cols=111111
      ((${#j} > 1)) && cols+=1
      for ((k = RANDOM % 4; k > 0; k--)); do
        add_piece
        name+=\\ cols+=1
      done
      # The weight: 0 the last component is the key, 1 it begins with it,
      # 3 the key starts at its third character.
      case $((RANDOM % 3)) in
        0) w=0 last=$key ;;
        1) w=1 last=$key$j ;;
        2) w=3 last=ab$key$j ;;
      esac
      ((RANDOM % 2)) && last=${last,,}
      name+=$last
      printf -v last '%*s' "${#last}" ''
      cols+=${last// /1}
      if ((w > 0 && RANDOM % 2)); then
        add_piece
      fi
      cols_of[$name]=$cols
      printf '%s\t%s\n' "$w" "$name" >&3
      printf '%s\n' "$name"
    done
    for ((j = RANDOM % 5; j > 0; j--)); do printf 'D:\\other\\name%s\n' "$j"; done
  } 3>"$work/$tag.weights" >"$work/$tag.index"
  printf '%s' "$key" >"$work/$tag.key"
  cand=() cand_cols=() lines=()
  local line
  while IFS= read -r line; do
    cand+=("${line#*$'\t'}")
    cand_cols+=("${cols_of[${line#*$'\t'}]}")
  done < <(LC_ALL=C sort -t $'\t' -k1,1n -k2 "$work/$tag.weights")
}

# The window the chooser draws in, as the model sees it: the columns of path
# text a line shows (the frame 77 columns wide, or to the last column, 9
# at the narrowest, 7 of them its own) and the rows between its borders.
window() {
  local right=$(($1 - 1))
  ((right > 77)) && right=77
  ((right < 9)) && right=9
  field=$((right - 7)) rows=$(($2 - 4)) win_w=$1 win_h=$2
  ((rows < 1)) && rows=1
}
window 80 25

# page_length FROM: sets len to the entries of the page from FROM: those,
# up to nine, that fit whole between the borders, and at least one. The
# lines of each candidate at each field are kept in lines.
declare -A lines
page_length() {
  local from=$1 used=0 i
  len=0
  while ((len < 9 && from + len < ${#cand[@]})); do
    i=$((from + len))
    [[ -n ${lines[$field,$i]-} ]] || lines[$field,$i]=$(lines_of "${cand_cols[i]}" "$field")
    used=$((used + lines[$field,$i]))
    ((used > rows)) && break
    len=$((len + 1))
  done
  ((len > 0)) || len=1
}

# page_key_moves KEY: what a page key does to topi. Up goes to the page
# that holds the entry before topi, the pages counted from the first.
page_key_moves() {
  case $1 in
    Up | PPage)
      ((topi > 0)) || return 0
      local start=0
      while page_length "$start" && ((start + len < topi)); do start=$((start + len)); done
      topi=$start
      ;;
    *)
      page_length "$topi"
      ((topi + len < ${#cand[@]})) && topi=$((topi + len))
      ;;
  esac
}

# shown: sets len to how many entry numbers the page from topi shows.
shown() {
  page_length "$topi"
  ((win_w > 3 && win_h > 3)) || len=0
}

page_keys=(Up Down PPage NPage)
other_keys=(a x Space Tab BSpace F1 F5 F12 Home End Left Right IC DC C-a M-a S-Up)
# next_key ENDS: appends a random key to plan and plays it on the model:
# page moves (unless page_keys_seen is 0), and with ENDS a pick or cancel
# that ends the run (want, end).
next_key() {
  local r=$((RANDOM % 100)) k
  if ((r < 40 || !$1)); then
    if ((r % 2 && page_keys_seen)); then
      one_of "${page_keys[@]}"
      k=$REPLY
      page_key_moves "$k"
    else
      one_of "${other_keys[@]}"
      k=$REPLY
    fi
  elif ((r < 75)); then
    # Half of the digits are the last number shown or the first one not.
    shown
    local s=$len
    k=$((RANDOM % 2 ? 1 + RANDOM % 9 : s + RANDOM % 2))
    ((k < 1)) && k=1
    ((k > 9)) && k=9
    ((k <= s)) && want=${cand[topi + k - 1]} end=pick
  elif ((r < 85)); then
    k=Enter want=${cand[topi]} end=pick
  else
    one_of "${cancel_keys[@]}"
    k=$REPLY want='' end=cancel
  fi
  plan+=("$k")
}
cancel_keys=(Escape 0 C-c)

# page_up: the pane shows the page from topi, its first entry's number and
# the start of its name (C:\sN\...) on the first line. A page key must have
# been read before the window changes size: pages depend on the size.
page_up() {
  local n=${cand[topi]#'C:\s'}
  [[ $(tm capture-pane -p -t soak | sed -n 4p) == " │ 1. C:/s${n%%'\'*}/"* ]]
}
# Where the window is too small to show that, no page key is sent.
page_keys_seen=1

# send FROM: sends the keys of plan from index FROM on.
send() {
  local keys=("${plan[@]:$1}")
  ((${#keys[@]} == 0)) || tm send-keys -t soak "${keys[@]}"
}

# Most runs end on their keys; others by Ctrl-C, a signal while the page
# is shown or while zfncmp starts, or after the window changed size.
endings=(keys keys keys keys ctrlc signal signal early resize resize)
signals=(TERM HUP QUIT PIPE USR1 ALRM)
small_endings=(Escape C-c signal signal)
for ((run = 1; run <= runs; run++)); do
  tag=r$run label="run $run"
  make_index "$tag"
  # A screen of colours and text, the cursor somewhere on it.
  marker="soak run $run"
  cursor="$((RANDOM % 80)),$((RANDOM % 25))"
  {
    printf '\e[H\e[2J\e[1;3%dm%s\e[m\n' $((RANDOM % 8)) "$marker"
    for ((i = RANDOM % 20; i > 0; i--)); do
      printf '\e[%d;%dH\e[3%d;4%dm%s\e[m' $((2 + RANDOM % 23)) $((1 + RANDOM % 60)) \
        $((RANDOM % 8)) $((RANDOM % 8)) "line $i of $run"
    done
    printf '\e[%d;%dH' $((${cursor#*,} + 1)) $((${cursor%,*} + 1))
  } >"$work/$tag.screen"

  topi=0 want='' end='' plan=()
  one_of "${endings[@]}"
  ending=$REPLY
  size=($((1 + RANDOM % 120)) $((1 + RANDOM % 40)))
  small_end=0
  [[ $ending == resize ]] && ((RANDOM % 3 == 0)) && small_end=1
  # When zfncmp ends at another size the terminal cuts or moves what it
  # shows on its own: the pane must show what it shows after a control run.
  ((small_end)) && { control "$tag" "${size[@]}" || break; }
  early=0
  [[ $ending == early ]] && early=1
  begin "$tag" || break

  case $ending in
    keys)
      for ((i = 0; i < 20 && ${#end} == 0; i++)); do next_key 1; done
      [[ -n $end ]] || { plan+=(Escape); end=cancel want=; }
      send 0
      ;;
    ctrlc)
      for ((i = RANDOM % 8; i > 0; i--)); do next_key 0; done
      plan+=(C-c) end=cancel want=
      send 0
      ;;
    signal)
      for ((i = RANDOM % 8; i > 0; i--)); do next_key 0; done
      send 0
      one_of "${signals[@]}"
      kill -s "$REPLY" "$(pid_of "$tag")"
      end=$REPLY want=
      ;;
    early)
      wait_for "the pid" 10 test -s "$work/$tag.pid" || break
      one_of "${signals[@]}"
      kill -s "$REPLY" "$(pid_of "$tag")"
      end=$REPLY want=
      ;;
    resize)
      # Pages depend on the size: the model takes each size once the page
      # keys before it have shown their page and the terminal has the size.
      for ((i = RANDOM % 4; i > 0; i--)); do next_key 0; done
      send 0
      wait_for "the page from entry $topi" 10 page_up || break
      resize "${size[@]}" || break
      window "${size[@]}"
      ((size[0] >= 16 && size[1] >= 5)) || page_keys_seen=0
      plan+=("(${size[0]}x${size[1]})")
      first=${#plan[@]}
      for ((i = RANDOM % 4; i > 0; i--)); do next_key 0; done
      if ((small_end)); then
        one_of "${small_endings[@]}"
        case $REPLY in
          Escape | C-c) plan+=("$REPLY") end=cancel ;;
          *) one_of "${signals[@]}"; end=$REPLY ;;
        esac
        send "$first"
        [[ $end == cancel ]] || { kill -s "$end" "$(pid_of "$tag")"; plan+=("$end"); }
      else
        send "$first"
        ((page_keys_seen)) && { wait_for "the page from entry $topi" 10 page_up || break; }
        resize 80 25 || break
        window 80 25
        page_keys_seen=1
        plan+=("(80x25)")
        first=${#plan[@]}
        for ((i = 0; i < 10 && ${#end} == 0; i++)); do next_key 1; done
        [[ -n $end ]] || { plan+=(Escape); end=cancel want=; }
        send "$first"
      fi
      ;;
  esac
  if ! ended "$tag"; then
    printf '    keys: %s\n' "${plan[*]}"
    break
  fi
  ((small_end)) && { resize 80 25 || break; }
  window 80 25
  page_keys_seen=1
  case $end in
    pick | cancel) status=1 ;;
    *) status=$((128 + $(kill -l "$end"))) ;;
  esac
  if verdict "$tag" "$status" "$want"; then
    pass
    [[ -n ${SOAK_VERBOSE-} ]] && printf 'run %d: %s, %d candidates, %s after: %s\n' "$run" \
      "$ending" "${#cand[@]}" "$end" "${plan[*]}"
  else
    printf '    %s, %d candidates, keys: %s\n' "$ending" "${#cand[@]}" "${plan[*]}"
  fi
done

echo "soak: $passed of $runs runs as before"
((passed == runs)) || fail "only $passed of $runs runs ran through"
finish
