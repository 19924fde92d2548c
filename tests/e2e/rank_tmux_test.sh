#!/usr/bin/env bash
# Drives the zfn function at the prompt of interactive bash, zsh and fish on
# a private tmux server: among directories of one name, the one the user
# has entered is number 1 of the chooser; with ZFN_RANK=name the paths'
# byte order is back. Each shell has an index, and a record, of its own.
# shellcheck source-path=SCRIPTDIR source=frontend_tmux_lib.sh
. "$(dirname -- "$0")/frontend_tmux_lib.sh"
make_tree
prompts
printf '. %q\n' "$prefix/share/zfn/zfn.sh" | tee -a "$HOME/.bashrc" >>"$HOME/.zshrc"
printf 'source %q\n' "$prefix/share/zfn/zfn.fish" >>"$HOME/.config/fish/config.fish"

# pick_first WINDOW: once the chooser shows, picks its number 1.
pick_first() {
  wait_screen "$1" "Folder Navigator" || return 1
  tm send-keys -t "$1" 1
}
# outcome FILE WANT: true once FILE holds the line WANT.
outcome() { wait_file "$1" && [[ $(cat "$1") == "$2" ]]; }

for sh in bash zsh fish; do
  installed_shell "$sh" || continue
  ZFN_INDEX=$work/$sh.index "$zfn" /scan 2>/dev/null || fail "$sh: no scan"
  st='$?' by_name='export ZFN_RANK=name'
  [[ $sh == fish ]] && st='$status' by_name='set -gx ZFN_RANK name'
  start "$sh" "$sh" ZFN_INDEX="$work/$sh.index"
  wait_screen "$sh" ready || fail "$sh: no prompt"

  # c/sys entered once at a prompt of its own; a/sys and b/sys never.
  run "$sh" "cd $tree/c/sys"
  run "$sh" "cd $tree/proj"
  f=$work/$sh.used
  run "$sh" "clear; zfn sys; echo $st \$PWD >$f"
  pick_first "$sh"
  expect "$sh: the directory entered is number 1" outcome "$f" "0 $tree/c/sys"

  f=$work/$sh.by_name
  run "$sh" "clear; cd $tree/proj; $by_name; zfn sys; echo $st \$PWD >$f"
  pick_first "$sh"
  expect "$sh: by name, the byte order" outcome "$f" "0 $tree/a/sys"
  [[ $failed == 0 ]] || tm capture-pane -p -t "$sh" | sed 's/^/  | /'
done

finish
