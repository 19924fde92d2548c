#!/usr/bin/env bash
# Tab completion of zfn in interactive bash, zsh and fish on a private tmux
# server, loaded by the line that zfn /init writes: what the shell offers for
# zfn sha<Tab>, each name once, the keyword and a/b forms (a/b where a real
# subdirectory and indexed names both match), md and the commands, no name
# from a relative ZFN_INDEX, and hostile names completed so that running the
# line reaches them and runs nothing. The screen is polled, never waited on
# blindly.
# shellcheck source-path=SCRIPTDIR source=frontend_lib.sh
. "$(dirname -- "$0")/frontend_lib.sh"
if ! command -v tmux >/dev/null; then
  fail "tmux is not installed"
  finish
  exit
fi
make_tree
# Names that begin with sha in several cases and places, one that holds it
# further in, one under a keyword, and the directories of the folder the
# shells start in, which complete as for cd: shallow is indexed too, and
# webapp/src here stands beside the indexed webapp/src-old.
mkdir -p "$tree/usr/share" "$tree/home/ann/Shared" "$tree/home/ann/shadow" "$tree/opt/marshal" \
  "$tree/proj/webapp/src" "$tree/proj/webapp/src-old" "$tree/home/shallow" "$work/here/shallow" \
  "$work/here/localdir" "$work/here/webapp/src"
# Hostile names and a prefix of each as a user would type it: completing
# and running the line must reach the directory and run nothing. Each is
# indexed, but the one with a backslash, which no index line can hold: it
# is a directory here.
typed=(
  'qk`mktemp`' qk
  'qd$(id>pwned)' qd
  'qv$HOME' qv
  'qs;touch pwned' qs
  'qp|touch pwned' qp
  'qa&touch pwned&' qa
  "qq'uote" qq
  'qw"dq' qw
  'qf space' qf
  $'qt\ttab' qt
  '-qlead' -ql
  '~qtilde' '\~q'
  'qg*star' qg
  'qh?mark' qh
  'qi[br' qi
  'qj!bang' qj
  '#qhash' '\#q'
  $'qu\xe4\xff' qu
  $'qx\e]0;pwned\a' qx
  $'qc\xc3\xa9' qc
)
for ((i = 0; i < ${#typed[@]}; i += 2)); do mkdir -p -- "$tree/hostile/${typed[i]}"; done
mkdir -p -- "$work/here/qe\slash"
typed+=('qe\slash/' qe)
"$zfn" /scan 2>/dev/null || exit 1
printf '\\relname\n' >"$work/here/index"

sock=$work/tmux.sock
tm() { tmux -S "$sock" "$@"; }
cleanups+=('tmux_end "$sock"')

# The prompt line, the last line of the screen that shows the prompt.
prompt_line() { tm capture-pane -p -t "$1" | grep -a '^ready' | tail -n 1 | sed 's/ *$//'; }
# wait_for TEST...: true once TEST succeeds, false after ten seconds (a
# loaded machine can take seconds to start a shell), or after polls times
# 50 ms.
wait_for() {
  local i
  for ((i = 0; i < ${polls:-200}; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}
line_is() { [[ $(prompt_line "$1") == "$2" ]]; }
screen_has() { tm capture-pane -p -t "$1" | grep -qaF -- "$2"; }
# Only the prompt, on the first line.
cleared() {
  local screen
  screen=$(tm capture-pane -p -t "$1")
  [[ $screen == ready* && $(grep -c . <<<"$screen") == 1 ]]
}
# fresh WINDOW: an empty command line at the top of a clear screen. The
# shell may read what is typed after Ctrl-C before it acts on the interrupt,
# and then drops it with the line: clear is typed again until it is run.
fresh() {
  local _
  for _ in 1 2 3 4; do
    tm send-keys -t "$1" C-c
    sleep 0.1
    tm send-keys -t "$1" -l clear
    tm send-keys -t "$1" Enter
    polls=60 wait_for cleared "$1" && return
  done
  fail "$1: the screen was not cleared"
  tm capture-pane -p -t "$1" | sed '/^$/d; s/^/  | /' >&2
}

# The start-up files: a prompt to poll for, zsh's completion system, and
# then the line of zfn /init.
printf "PS1='ready\$ '\n" >"$HOME/.bashrc"
printf "PROMPT='ready%%%% '\nautoload -Uz compinit && compinit -u -d \"\$HOME/.zcompdump\"\n" \
  >"$HOME/.zshrc"
mkdir -p "$HOME/.config/fish"
printf "set -g fish_greeting\nset -g fish_autosuggestion_enabled 0\nfunction fish_prompt; echo -n 'ready> '; end\n" \
  >"$HOME/.config/fish/config.fish"
for sh in bash zsh fish; do "$zfn" /init "$sh" 2>/dev/null || fail "/init $sh"; done


for sh in bash zsh fish; do
  installed_shell "$sh" || continue
  p='ready$'
  [[ $sh == zsh ]] && p='ready%'
  [[ $sh == fish ]] && p='ready>'
  tm new-window -d -n "$sh" 2>/dev/null || tm new-session -d -x 100 -y 30 -s zfn -n "$sh"
  mkdir -p "$work/tmp_$sh"
  tm respawn-pane -k -t "$sh" "$(printf '%q ' env -i HOME="$HOME" TMPDIR="$work/tmp_$sh" TERM=xterm-256color \
    LANG=C.UTF-8 PATH="$prefix/bin:$PATH" sh -c "cd $(printf %q "$work/here") && exec $sh")"
  wait_for screen_has "$sh" ready || fail "$sh: no prompt"

  # What zfn sha offers: the indexed names that begin with it in any case,
  # each once, and the directories here; not a name that holds it further in.
  fresh "$sh"
  tm send-keys -t "$sh" -l 'zfn sha'
  tm send-keys -t "$sh" Tab
  [[ $sh == bash ]] && tm send-keys -t "$sh" Tab
  for name in share shadow shallow/; do
    expect "$sh: zfn sha<Tab> offers $name" wait_for screen_has "$sh" "$name"
  done
  expect "$sh: zfn sha<Tab> offers Shared" wait_for eval 'tm capture-pane -p -t "$sh" | grep -qiw shared'
  for name in share shallow; do
    expect "$sh: zfn sha<Tab> offers $name once" \
      eval '(($(tm capture-pane -p -t "$sh" | grep -ow "$name" | wc -l) == 1))'
  done
  expect "$sh: zfn sha<Tab> leaves out marshal" eval '! screen_has "$sh" marshal'

  # Each case: a label, what is typed, and the command line after Tab.
  while IFS='|' read -r label text want; do
    fresh "$sh"
    tm send-keys -t "$sh" -l "$text"
    tm send-keys -t "$sh" Tab
    expect "$sh: $label" wait_for line_is "$sh" "$p $want"
  done <<'EOF'
a keyword narrows|zfn webapp s|zfn webapp src
a parent narrows|zfn webapp/s|zfn webapp/src
a command|zfn cop|zfn copyright
the banner's option|zfn --he|zfn --help
a slash command|zfn /in|zfn /init
the shell after /init|zfn /init fi|zfn /init fish
a directory here|zfn loc|zfn localdir/
EOF

  # A relative ZFN_INDEX is no index, for completion as for the jump: Tab
  # inserts nothing before the X typed after it.
  set_index='export ZFN_INDEX=index' unset_index='unset ZFN_INDEX'
  [[ $sh == fish ]] && set_index='set -gx ZFN_INDEX index' unset_index='set -e ZFN_INDEX'
  fresh "$sh"
  tm send-keys -t "$sh" -l "$set_index"
  tm send-keys -t "$sh" Enter
  fresh "$sh"
  tm send-keys -t "$sh" -l 'zfn reln'
  tm send-keys -t "$sh" Tab
  tm send-keys -t "$sh" -l X
  expect "$sh: a relative ZFN_INDEX offers no name" wait_for line_is "$sh" "$p zfn relnX"
  tm send-keys -t "$sh" C-u
  tm send-keys -t "$sh" -l "$unset_index"
  tm send-keys -t "$sh" Enter

  # After md, the directories here and nothing from the index.
  fresh "$sh"
  tm send-keys -t "$sh" -l 'zfn md '
  tm send-keys -t "$sh" Tab
  [[ $sh == bash ]] && tm send-keys -t "$sh" Tab
  expect "$sh: zfn md <Tab> offers the directories here" wait_for screen_has "$sh" localdir/
  expect "$sh: zfn md <Tab> offers nothing from the index" eval '! screen_has "$sh" uniq'

  for ((i = 0; i < ${#typed[@]}; i += 2)); do
    name=${typed[i]} text=${typed[i + 1]}
    fresh "$sh"
    rm -f "$work/pwd"
    tm send-keys -t "$sh" -l "zfn $text"
    tm send-keys -t "$sh" Tab
    if [[ $sh == fish && $name == *$'\t'* ]]; then
      # fish reads one candidate a line, what it is after a tab: a name with
      # a tab cannot be offered whole, and no part of it is.
      tm send-keys -t "$sh" -l X
      expect "$sh: $(printf %q "$name") is not offered in part" wait_for line_is "$sh" "$p zfn ${text}X"
      continue
    fi
    # Completed once the line has grown past what was typed.
    wait_for eval '(($(prompt_line "$sh" | wc -c) > ${#p} + 6 + ${#text}))'
    # Back here on the same line: a cd typed after it could be lost to the
    # Ctrl-C of the next case on a slow machine.
    tm send-keys -t "$sh" -l "; pwd >$work/pwd; cd $(printf %q "$work/here")"
    tm send-keys -t "$sh" Enter
    wait_for test -s "$work/pwd"
    wait_for line_is "$sh" "$p"
    want=$tree/hostile/$name
    [[ $name == */ ]] && want=$work/here/${name%/}
    if [[ $(cat "$work/pwd" 2>/dev/null) == "$want" ]]; then
      pass
    else
      fail "$sh: $(printf %q "$name") completes and is reached: in $(cat -A "$work/pwd" 2>/dev/null)"
      tm capture-pane -p -t "$sh" | grep -a . | sed 's/^/  | /'
    fi
  done
  # (fish keeps a folder of its own in TMPDIR; mktemp makes tmp.*)
  expect "$sh: no name was run" eval 'test ! -e "$work/here/pwned" -a ! -e "$tree/pwned" &&
    ! compgen -G "$work/tmp_$sh/tmp.*" >/dev/null'
  expect "$sh: no name drove the terminal" eval '[[ $(tm display -p -t "$sh" "#{pane_title}") != *pwned* ]]'
done

finish
