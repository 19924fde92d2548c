#!/usr/bin/env bash
# Drives zfn in interactive bash, zsh and fish on a private tmux server with
# a fixed 80x24 window: /init and a new shell that has the function, a change
# by name, a cancel and a pick in the chooser, and the scan's progress on a
# terminal. Results and statuses are read from files; the screen is polled,
# never waited on blindly.
# shellcheck source-path=SCRIPTDIR source=frontend_tmux_lib.sh
. "$(dirname -- "$0")/frontend_tmux_lib.sh"
make_tree
"$zfn" /scan 2>/dev/null || exit 1
prompts

for sh in bash zsh fish; do
  installed_shell "$sh" || continue
  st='$?'
  [[ $sh == fish ]] && st='$status'

  # /init from the shell itself, then a new shell has the function.
  start "init_$sh" "$sh"
  wait_screen "init_$sh" ready || fail "$sh: no prompt"
  run "init_$sh" "zfn /init; echo $st >$work/$sh.init"
  wait_file "$work/$sh.init"
  expect "$sh: /init succeeds" test "$(cat "$work/$sh.init")" = 0
  # The chooser's numbers here are those of the byte order: the ties that
  # use breaks have a test of their own.
  start "$sh" "$sh" ZFN_RANK=name
  wait_screen "$sh" ready || fail "$sh: no prompt in the new shell"
  run "$sh" "cd /; zfn uniq; echo $st \$PWD >$work/$sh.uniq"
  wait_file "$work/$sh.uniq"
  expect "$sh: the new shell changes by name" test "$(cat "$work/$sh.uniq")" = "0 $tree/proj/uniq"

  # Several candidates open the chooser over a/sys, b/sys and c/sys: Esc
  # cancels, 2 picks b/sys, and neither leaves the chooser on the screen.
  # (From proj, which holds no sys: a directory here would be entered.)
  run "$sh" "cd $tree/proj; zfn sys; echo $st \$PWD >$work/$sh.cancel"
  wait_screen "$sh" "Folder Navigator" || fail "$sh: no chooser"
  tm send-keys -t "$sh" Escape
  wait_file "$work/$sh.cancel"
  expect "$sh: a cancel changes nothing" test "$(cat "$work/$sh.cancel")" = "1 $tree/proj"
  expect "$sh: a cancel leaves no chooser on the screen" \
    eval '! tm capture-pane -p -t "$sh" | grep -qF "Folder Navigator"'
  run "$sh" "cd $tree/proj; zfn sys; echo $st \$PWD >$work/$sh.pick"
  wait_screen "$sh" "Folder Navigator" || fail "$sh: no chooser"
  tm send-keys -t "$sh" 2
  wait_file "$work/$sh.pick"
  expect "$sh: a pick changes to it" test "$(cat "$work/$sh.pick")" = "0 $tree/b/sys"
  expect "$sh: a pick leaves no chooser on the screen" \
    eval '! tm capture-pane -p -t "$sh" | grep -qF "Folder Navigator"'
done

# The scan shows its progress on a terminal and leaves a clean line.
start scan bash
wait_screen scan ready
tm pipe-pane -o -t scan "cat >>$(printf %q "$work/scan.raw")"
# Enough directories for the first drawing.
mkdir -p "$work/many" && (cd "$work/many" && mkdir -p {0..9}/{0..9}/{0..4})
run scan "clear; ZFN_ROOTS=$work/many zfn /scan; echo \$? >$work/scan.status"
wait_file "$work/scan.status"
expect "scan on a terminal succeeds" test "$(cat "$work/scan.status")" = 0
expect "scan on a terminal draws its progress" \
  grep -qaP '\r\e\[K[0-9]+ directories  /' "$work/scan.raw"
count=$(wc -l <"$index")
wait_screen scan "zfn: $count directories in $index"
tm capture-pane -p -t scan >"$work/scan.screen"
expect "the progress line is erased before the count" \
  test "$(grep -c 'directories' "$work/scan.screen")" = 1

finish
