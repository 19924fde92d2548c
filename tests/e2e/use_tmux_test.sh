#!/usr/bin/env bash
# Drives the zfn function at the prompt of interactive bash, zsh and fish on
# a private tmux server: a word with slashes is a path of names where words
# apart are not, on one tree where the two differ; and zfn --path in a
# command substitution shows its chooser on the terminal and gives the
# pick to the variable, or nothing and status 1 on a cancel.
# shellcheck source-path=SCRIPTDIR source=frontend_tmux_lib.sh
. "$(dirname -- "$0")/frontend_tmux_lib.sh"
make_tree
mkdir -p "$tree"/usr/{share,local/share}/man "$tree"/webapp/{src,lib/src}
"$zfn" /scan 2>/dev/null || exit 1
prompts
printf '. %q\n' "$prefix/share/zfn/zfn.sh" | tee -a "$HOME/.bashrc" >>"$HOME/.zshrc"
printf 'source %q\n' "$prefix/share/zfn/zfn.fish" >>"$HOME/.config/fish/config.fish"

# pick WINDOW KEY: once the chooser shows, presses KEY.
pick() {
  wait_screen "$1" "Folder Navigator" || return 1
  tm send-keys -t "$1" "$2"
}
# outcome FILE WANT: true once FILE holds the line WANT.
outcome() { wait_file "$1" && [[ $(cat "$1") == "$2" ]]; }

for sh in bash zsh fish; do
  installed_shell "$sh" || continue
  st='$?' assign='x=$(zfn -p webapp src)' show='"$x"'
  [[ $sh == fish ]] && st='$status' assign='set x (zfn -p webapp src)'
  # The chooser's numbers here are those of the byte order: the ties that
  # use breaks have a test of their own.
  start "$sh" "$sh" ZFN_RANK=name
  wait_screen "$sh" ready || fail "$sh: no prompt"

  # usr/share/man: a man whose parent holds share and grandparent usr, one
  # of them; usr share man: either, in byte order (local first). (Not from
  # /, where usr/share/man is a path that cd would take.)
  f=$work/$sh.path
  run "$sh" "clear; cd $tree/proj; zfn usr/share/man; echo $st \$PWD >$f"
  expect "$sh: usr/share/man enters the one it names" outcome "$f" "0 $tree/usr/share/man"
  f=$work/$sh.words
  run "$sh" "clear; cd $tree/proj; zfn usr share man; echo $st \$PWD >$f"
  pick "$sh" 1
  expect "$sh: usr share man offers both" outcome "$f" "0 $tree/usr/local/share/man"

  # The chooser of a substitution is on the terminal; the pick goes to the
  # variable, and a cancel leaves it empty with status 1.
  f=$work/$sh.subst
  run "$sh" "clear; cd $tree/proj; $assign; echo $st $show >$f"
  pick "$sh" 2
  expect "$sh: x=\$(zfn -p ...) takes the pick" outcome "$f" "0 $tree/webapp/src"
  f=$work/$sh.cancel
  run "$sh" "clear; cd $tree/proj; $assign; echo $st $show. >$f"
  pick "$sh" Escape
  expect "$sh: a cancel leaves it empty" outcome "$f" "1 ."
  [[ $failed == 0 ]] || tm capture-pane -p -t "$sh" | sed 's/^/  | /'
done

finish
