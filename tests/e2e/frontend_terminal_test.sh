#!/usr/bin/env bash
# Drives the zfn function in interactive bash, zsh and fish on a private tmux
# server: several keywords and a parent in the name, help, rd of a missing
# name, then the ways a chooser ends (a cancel, Ctrl-C, a pick, Ctrl-Z, a
# SIGKILL), each leaving the prompt, the terminal's modes and no temporary
# file behind.
# shellcheck source-path=SCRIPTDIR source=frontend_tmux_lib.sh
. "$(dirname -- "$0")/frontend_tmux_lib.sh"
make_tree
# Three directories are named src; one of them lies below webapp.
mkdir -p "$tree/webapp/src" "$tree/other/src" "$tree/-h"
"$zfn" /scan 2>/dev/null || exit 1
prompts
printf '. %q\n' "$prefix/share/zfn/zfn.sh" | tee -a "$HOME/.bashrc" >>"$HOME/.zshrc"
printf 'source %q\n' "$prefix/share/zfn/zfn.fish" >>"$HOME/.config/fish/config.fish"
nested=yes

# Each case: a label, the directory to start in, the call, the status, the
# directory to end in, and a text the screen must show.
jumps=(
  "two words|/|zfn webapp src|0|$tree/webapp/src"
  "a parent and a slash|/|zfn webapp/src|0|$tree/webapp/src"
  "three words in turn|/|zfn tree webapp src|0|$tree/webapp/src"
  "a path of parents|/|zfn tree/webapp/src|0|$tree/webapp/src"
  "words out of order|/|zfn webapp tree src|1|/|zfn: no indexed directory matches 'webapp tree src'"
  "words with case folded|/|zfn WebApp SRC|0|$tree/webapp/src"
  "a path is taken directly|/|zfn $tree/webapp|0|$tree/webapp"
  "--help|/|zfn --help|0|/|More in zfn(1) and zfncmp(1)."
  "-h|/|zfn -h|0|/|More in zfn(1) and zfncmp(1)."
  "./-h is a directory|$tree|zfn ./-h|0|$tree/-h"
  "rd of a missing name|/|zfn rd no_such_dir|1|/|zfn: there is no directory no_such_dir to remove"
)

# Each case: a label, the call, what is done to the chooser, the status and
# the directory to end in (from proj, which holds none of the keys: a
# directory here would be entered at once).
away=$tree/proj
choosers=(
  "the plain key opens the chooser|zfn src|Escape|1|$away"
  "a narrowed chooser, cancelled|zfn tree sys|Escape|1|$away"
  "a narrowed chooser, Ctrl-C|zfn tree sys|C-c|1|$away"
  "a narrowed chooser, a pick|zfn tree sys|2|0|$tree/b/sys"
  "Ctrl-Z in the chooser|zfn sys|C-z|1|$away"
  "Ctrl-Z in a narrowed chooser|zfn tree sys|C-z|1|$away"
  "a killed chooser|zfn sys|KILL|1|$away|zfn: the chooser was killed; the terminal is reset"
)

# The zfncmp that the window's shell runs.
chooser_pid() { pgrep -s "$(tm display -p -t "$1" '#{pane_pid}')" -x zfncmp; }
# True once the window's cursor is on a fresh prompt.
prompt_back() {
  local _
  for _ in {1..200}; do
    [[ $(tm capture-pane -p -t "$1" -S "$(tm display -p -t "$1" '#{cursor_y}')" -E -) == ready* ]] &&
      return 0
    sleep 0.05
  done
  return 1
}

for sh in bash zsh fish; do
  installed_shell "$sh" || continue
  st='$?'
  [[ $sh == fish ]] && st='$status'
  tmp=$work/tmp_$sh
  mkdir "$tmp"
  # The chooser's numbers here are those of the byte order: the ties that
  # use breaks have a test of their own.
  start "$sh" "$sh" TMPDIR="$tmp" ZFN_RANK=name
  wait_screen "$sh" ready || fail "$sh: no prompt"

  n=0
  for c in "${jumps[@]}"; do
    n=$((n + 1))
    IFS='|' read -r label from call want_status want_dir want_text <<<"$c"
    f=$work/$sh.jump$n
    run "$sh" "clear; cd $from; $call; echo $st \$PWD >$f"
    if wait_file "$f" && [[ $(cat "$f") == "$want_status $want_dir" ]] &&
      { [[ -z $want_text ]] || wait_screen "$sh" "$want_text"; }; then
      pass
    else
      fail "$sh: $label: ended with [$(cat "$f" 2>/dev/null)]; the screen:"
      tm capture-pane -p -t "$sh" | grep . | sed 's/^/    /'
    fi
  done

  n=0
  for c in "${choosers[@]}"; do
    n=$((n + 1))
    IFS='|' read -r label call keys want_status want_dir want_text <<<"$c"
    f=$work/$sh.choose$n
    run "$sh" "clear; cd $away; stty -g >$f.before; $call; echo $st \$PWD >$f.res; stty -a >$f.modes; stty -g >$f.after"
    if ! wait_screen "$sh" "Folder Navigator"; then
      fail "$sh: $label: no chooser"
      tm send-keys -t "$sh" Escape
      continue
    fi
    ok=yes
    case $keys in
      KILL) kill -KILL "$(chooser_pid "$sh")" ;;
      C-z)
        tm send-keys -t "$sh" C-z
        sleep 0.5
        # Nothing to resume it with: the chooser must not stop.
        pid=$(chooser_pid "$sh")
        if [[ $(ps -o stat= -p "$pid") == T* ]]; then
          # The shell waits for it for ever: end it, for the next cases.
          kill -KILL "$pid"
          wait_file "$f.after"
          fail "$sh: $label: it stopped"
          continue
        fi
        tm capture-pane -p -t "$sh" | grep -qF "Folder Navigator" || ok="the chooser left"
        tm send-keys -t "$sh" Escape
        ;;
      *) tm send-keys -t "$sh" "$keys" ;;
    esac
    wait_file "$f.after" || ok="it did not end"
    [[ $(cat "$f.res" 2>/dev/null) == "$want_status $want_dir" ]] || ok="it ended with [$(cat "$f.res" 2>/dev/null)]"
    prompt_back "$sh" || ok="no prompt after it"
    [[ $(tm display -p -t "$sh" '#{alternate_on} #{cursor_flag}') == "0 1" ]] ||
      ok="the alternate screen or a hidden cursor is left"
    # A killed chooser restores nothing itself: zfn puts back the modes it
    # saved before.
    cmp -s "$f.before" "$f.after" || ok="the terminal's modes changed"
    if [[ $keys == KILL ]]; then
      tm capture-pane -p -t "$sh" | grep -qxF "$want_text" || ok="it did not say what happened"
    fi
    ! compgen -G "$tmp/zfn.*" >/dev/null || ok="it left $(ls "$tmp")"
    if [[ $ok == yes ]]; then
      pass
    else
      fail "$sh: $label: $ok; the screen:"
      tm capture-pane -p -t "$sh" | grep . | sed 's/^/    /'
    fi
  done
done

finish
