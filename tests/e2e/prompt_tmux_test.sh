#!/usr/bin/env bash
# Drives the zfn function at the prompt of interactive bash, zsh and fish on
# a private tmux server: a directory here wins over the index; a picked
# directory that is gone leaves the index and the same lookup comes back
# without it; closed standard streams bring no complaint of the shell; and
# a chooser killed below the prompt (TERM=linux) leaves no row of its page
# and the terminal's modes as they were.
# shellcheck source-path=SCRIPTDIR source=frontend_tmux_lib.sh
. "$(dirname -- "$0")/frontend_tmux_lib.sh"
make_tree
mkdir -p "$tree"/{docs,proj/docs,src/docs} "$tree"/{vx,vy,vz}/vpick "$tree"/{wa,wb}/wpick
"$zfn" /scan 2>/dev/null || exit 1
prompts
printf '. %q\n' "$prefix/share/zfn/zfn.sh" | tee -a "$HOME/.bashrc" >>"$HOME/.zshrc"
printf 'source %q\n' "$prefix/share/zfn/zfn.fish" >>"$HOME/.config/fish/config.fish"
nested=yes

# The line of the directory below the tree, as the index holds it.
line_of() { printf '%s' "${tree//\//\\}\\${1//\//\\}"; }
# The zfncmp that the window's shell runs.
chooser_pid() { pgrep -s "$(tm display -p -t "$1" '#{pane_pid}')" -x zfncmp; }
# pick WINDOW KEY: once the chooser shows, presses KEY.
pick() {
  wait_screen "$1" "Folder Navigator" || return 1
  tm send-keys -t "$1" "$2"
}

for sh in bash zsh fish; do
  installed_shell "$sh" || continue
  st='$?'
  [[ $sh == fish ]] && st='$status'
  # The chooser's numbers here are those of the byte order: the ties that
  # use breaks have a test of their own.
  start "$sh" "$sh" ZFN_RANK=name
  wait_screen "$sh" ready || fail "$sh: no prompt"

  # ./docs is entered at once, though proj/docs and src/docs are indexed.
  f=$work/$sh.here
  run "$sh" "clear; cd $tree; zfn docs; echo $st \$PWD >$f"
  expect "$sh: a directory here wins" eval 'wait_file "$f" && test "$(cat "$f")" = "0 $tree/docs"'

  # Three vpick, the middle one gone: picking it takes its line out and
  # the chooser comes back with the other two; of two wpick, the one left
  # after the gone one is entered at once.
  rmdir "$tree/vy/vpick" "$tree/wa/wpick"
  f=$work/$sh.vanished
  run "$sh" "clear; cd $tree/proj; zfn vpick; echo $st \$PWD >$f"
  pick "$sh" 2
  # The chooser comes back without vy: its second is vz.
  wait_screen "$sh" "2. $tree/vz/vpick" && tm send-keys -t "$sh" 2
  expect "$sh: after a vanished pick the chooser comes back" \
    eval 'wait_file "$f" && test "$(cat "$f")" = "0 $tree/vz/vpick"'
  # (Joined where the terminal wrapped the line.)
  expect "$sh: what was dropped is said" eval 'tm capture-pane -p -J -t "$sh" |
    grep -qxF "zfn: $tree/vy/vpick no longer exists; its line is out of the index"'
  expect "$sh: its line is out of the index" eval '! grep -qxF "$(line_of vy/vpick)" "$index"'
  f=$work/$sh.left
  run "$sh" "clear; cd $tree/proj; zfn wpick; echo $st \$PWD >$f"
  pick "$sh" 1
  expect "$sh: the one left is entered" eval 'wait_file "$f" && test "$(cat "$f")" = "0 $tree/wb/wpick"'
  "$zfn" md "$tree/vy/vpick" 2>/dev/null
  "$zfn" md "$tree/wa/wpick" 2>/dev/null

  # Closed standard streams: each call ends as it would, and the shell
  # complains of nothing.
  f=$work/$sh.closed
  run "$sh" "clear; cd $tree/src; zfn uniq 2>&-; zfn nothing_like_it 2>&-; zfn - 2>&-; zfn uniq >&-; zfn - >&-; zfn nothing_like_it >&-; echo $st \$PWD >$f"
  expect "$sh: closed streams: each jump ends as usual" \
    eval 'wait_file "$f" && test "$(cat "$f")" = "1 $tree/src"'
  expect "$sh: closed streams: no complaint" eval '! tm capture-pane -p -t "$sh" | grep -qi "error"'
done

# Below the prompt, where the terminal has no alternate screen: a chooser
# killed with SIGKILL leaves none of its rows, says so, and the modes as
# they were.
for sh in bash zsh fish; do
  installed_shell "$sh" || continue
  st='$?'
  [[ $sh == fish ]] && st='$status'
  w=linux_$sh f=$work/$sh.linux
  start "$w" "$sh" TERM=linux
  wait_screen "$w" ready || fail "$sh: no prompt on TERM=linux"
  run "$w" "clear; cd $tree/proj; stty -g >$f.before; zfn sys; echo $st \$PWD >$f; stty -g >$f.after"
  if ! wait_screen "$w" "Folder Navigator"; then
    fail "$sh: TERM=linux: no chooser"
    continue
  fi
  kill -KILL "$(chooser_pid "$w")"
  wait_file "$f.after"
  tm capture-pane -p -t "$w" >"$work/$sh.linux.screen"
  expect "$sh: TERM=linux: a killed chooser ends the jump" test "$(cat "$f")" = "1 $tree/proj"
  expect "$sh: TERM=linux: no row of the page is left" \
    eval '! grep -qE "[│┌└]|Folder Navigator" "$work/$sh.linux.screen"'
  expect "$sh: TERM=linux: it says what happened" \
    grep -qxF "zfn: the chooser was killed; the terminal is reset" "$work/$sh.linux.screen"
  expect "$sh: TERM=linux: the modes as they were" cmp -s "$f.before" "$f.after"
  [[ $failed == 0 ]] || sed 's/^/  | /' "$work/$sh.linux.screen"
done

finish
