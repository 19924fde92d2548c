#!/usr/bin/env bash
# Drives the learning hook of the zfn function in interactive bash, zsh and
# fish on a private tmux server, each with a prompt hook of the user's own
# set after zfn's (in bash a plain PROMPT_COMMAND=...) and zoxide's, when
# zoxide is installed: a directory entered by cd, pushd, a sourced script
# or zfn, or one renamed since the scan, joins the index; an excluded one
# and one entered under ZFN_LEARN=0 do not; the user's status survives the
# hook, and under errexit the shell does too; a held lock neither holds up
# the prompt nor loses the holder's line, and the directory is learned once
# the lock is free; through a link to the index, the line goes into the
# file behind it. The hook prints nothing.
# shellcheck source-path=SCRIPTDIR source=frontend_tmux_lib.sh
. "$(dirname -- "$0")/frontend_tmux_lib.sh"
make_tree
# Directories older than the scan, to be renamed after it; a subtree to be
# moved, its times as old; and, outside the roots, a tree of old times to be
# restored into them.
for sh in bash zsh fish; do
  mkdir "$tree/was_$sh" && touch -d '-1 hour' "$tree/was_$sh"
  mkdir -p "$tree/mvfrom_$sh/x/y" "$tree/mvto_$sh" "$work/orig_$sh/a/b"
  touch -d '-1 hour' "$tree/mvfrom_$sh/x/y" "$tree/mvfrom_$sh/x"
  touch -d '-2 hours' "$work/orig_$sh/a/b" "$work/orig_$sh/a" "$work/orig_$sh"
done
"$zfn" /scan 2>/dev/null || exit 1
prompts
printf '. %q\n' "$prefix/share/zfn/zfn.sh" | tee -a "$HOME/.bashrc" >>"$HOME/.zshrc"
printf 'source %q\n' "$prefix/share/zfn/zfn.fish" >>"$HOME/.config/fish/config.fish"
# The user's own hook writes down where each prompt is.
# shellcheck disable=SC2016 # for the shells to expand
{
  printf '%s\n' 'PROMPT_COMMAND='"'"'history -a; echo "$PWD" >>~/own.bash'"'" >>"$HOME/.bashrc"
  printf '%s\n' 'own() { echo "$PWD" >>~/own.zsh; }' 'precmd_functions+=(own)' >>"$HOME/.zshrc"
  printf '%s\n' 'function own --on-event fish_prompt; echo $PWD >>~/own.fish; end' \
    >>"$HOME/.config/fish/config.fish"
  if command -v zoxide >/dev/null; then
    printf '%s\n' 'eval "$(zoxide init bash)"' >>"$HOME/.bashrc"
    printf '%s\n' 'eval "$(zoxide init zsh)"' >>"$HOME/.zshrc"
    printf '%s\n' 'zoxide init fish | source' >>"$HOME/.config/fish/config.fish"
  else
    echo "zoxide is not installed: its hook is left out"
  fi
}

# The line of the directory below the tree, as the index holds it.
line_of() { printf '%s' "${tree//\//\\}\\$1" | tr / '\\'; }
indexed() { grep -qxF -- "$(line_of "$1")" "$index"; }
# wait_line NAME: true once the index holds the line of NAME.
wait_line() {
  local _
  for _ in {1..100}; do
    indexed "$1" && return 0
    sleep 0.05
  done
  return 1
}
# say WINDOW COMMAND: types COMMAND once the shell has drawn its prompt, and
# waits for the prompt after it, so that no typed line stands on the screen
# before its prompt.
prompts_on() { tm capture-pane -p -t "$1" -S - | grep -c '^ready'; }
say() {
  local c _
  c=$(prompts_on "$1")
  run "$1" "$2"
  for _ in {1..200}; do
    (($(prompts_on "$1") > c)) && return 0
    sleep 0.05
  done
  fail "$1: no prompt after $2"
  return 1
}

# Each case: a label, what is typed in the tree's src (@ stands for the
# shell's name, to keep the names apart), the directory below the tree, and
# whether it must join the index.
cases=(
  "a new directory entered by cd|mkdir ../@1 && cd ../@1|@1|yes"
  "by pushd|mkdir ../@2 && pushd ../@2 >/dev/null|@2|yes"
  "by a sourced script|source ./go_@|sourced_@|yes"
  "by zfn|mkdir ../@4 && zfn ../@4|@4|yes"
  "a directory renamed since the scan|mv ../was_@ ../@8 && cd ../@8|@8|yes"
  "below a subtree moved since the scan|mv ../mvfrom_@/x ../mvto_@/ && cd ../mvto_@/x/y|mvto_@/x/y|yes"
  "in a tree restored with old times|cp -a \$w/orig_@ ../rs_@ && cd ../rs_@/a/b|rs_@/a/b|yes"
  "a hostile name|mkdir '../\$(touch @)' && cd '../\$(touch @)'|\$(touch @)|yes"
  "an excluded directory|mkdir -p ../.git/@6 && cd ../.git/@6|.git/@6|no"
  "under ZFN_LEARN=0|ZFN_LEARN=0; mkdir ../@7 && cd ../@7|@7|no"
)

for sh in bash zsh fish; do
  installed_shell "$sh" || continue
  st='$?' unset='unset ZFN_LEARN'
  [[ $sh == fish ]] && st='$status' unset='set -e ZFN_LEARN'
  mkdir "$tree/sourced_$sh" && printf 'cd %q\n' "$tree/sourced_$sh" >"$tree/src/go_$sh"
  start "$sh" "$sh"
  wait_screen "$sh" ready || fail "$sh: no prompt"
  # Short names for the work folder and src keep each line on the screen's
  # width, for the check of what the screen shows.
  if [[ $sh == fish ]]; then
    say "$sh" "set w $work; set t $tree/src; cd \$t"
  else
    say "$sh" "w=$work t=$tree/src; cd \$t"
  fi
  run "$sh" "clear; tmux -S $sock clear-history"
  for _ in {1..200}; do
    [[ $(prompts_on "$sh") == 1 ]] && break
    sleep 0.05
  done
  n=0
  for c in "${cases[@]}"; do
    n=$((n + 1))
    IFS='|' read -r label typed dir want <<<"$c"
    typed=${typed//@/$sh} dir=${dir//@/$sh}
    [[ $sh == fish ]] && typed=${typed//ZFN_LEARN=0;/set ZFN_LEARN 0;}
    # The hook runs at the prompt after the change: once the next command
    # has run, it is done.
    say "$sh" "$typed"
    say "$sh" "echo $st >\$w/$sh.$n; $unset; cd \$t"
    if [[ $want == yes ]]; then
      wait_line "$dir" && pass || fail "$sh: $label: not in the index"
    else
      ! indexed "$dir" && pass || fail "$sh: $label: in the index"
    fi
  done
  expect "$sh: no name was run" test ! -e "$tree/$sh"
  # Through a link to the index, zfn resolves it, and the line goes into the
  # file behind the link.
  ln -sf "$index" "$work/linked_index"
  if [[ $sh == fish ]]; then
    say "$sh" "set -gx ZFN_INDEX \$w/linked_index; mkdir ../${sh}_ln && cd ../${sh}_ln"
    say "$sh" "set -e ZFN_INDEX; cd \$t"
  else
    say "$sh" "export ZFN_INDEX=\$w/linked_index; mkdir ../${sh}_ln && cd ../${sh}_ln"
    say "$sh" "unset ZFN_INDEX; cd \$t"
  fi
  expect "$sh: through a link to the index a new directory joins" indexed "${sh}_ln"
  expect "$sh: the link to the index stays a link" test -L "$work/linked_index"
  # Without the scan's cache file any directory may be new.
  mv "$index.tree" "$work/cache"
  say "$sh" "mkdir ../${sh}_nocache && cd ../${sh}_nocache"
  say "$sh" "cd \$t"
  mv "$work/cache" "$index.tree"
  expect "$sh: without the scan's cache file a new directory joins" indexed "${sh}_nocache"
  say "$sh" "mkdir ../${sh}_st && cd ../${sh}_st && false"
  say "$sh" "echo $st >\$w/$sh.st; cd \$t"
  expect "$sh: the hook keeps the user's status" test "$(cat "$work/$sh.st")" = 1
  if [[ $sh != fish ]]; then
    # A status that errexit lets pass must not end the shell in the hook.
    say "$sh" "set -e; mkdir ../${sh}_e && cd ../${sh}_e && ! true"
    say "$sh" "set +e; echo alive >\$w/$sh.e; cd \$t"
    expect "$sh: under errexit the hook keeps the shell" test -s "$work/$sh.e"
  fi

  # A lock held while its holder rewrites the index: the prompt comes back
  # at once, the holder's line is kept, and the directory joins the index
  # at a prompt after the lock is let go.
  held=$work/$sh.held go=$work/$sh.go
  bash -c 'exec 9<"$1" && flock 9 && : >"$2" && until [[ -e $3 ]]; do sleep 0.02; done &&
    { cat "$4" && echo holder; } >"$4.new" && mv "$4.new" "$4"' _ "$index.lock" "$held" "$go" "$index" &
  holder=$!
  cleanups+=("kill $holder 2>/dev/null")
  until [[ -e $held ]]; do sleep 0.02; done
  t0=$SECONDS
  say "$sh" "mkdir ../${sh}_locked && cd ../${sh}_locked"
  expect "$sh: a held lock does not hold up the prompt" test $((SECONDS - t0)) -lt 3
  expect "$sh: under a held lock the index is left to its holder" eval '! indexed "${sh}_locked"'
  : >"$go"
  wait "$holder"
  say "$sh" ""
  wait_line "${sh}_locked"
  expect "$sh: after the lock the directory is learned" indexed "${sh}_locked"
  expect "$sh: the holder's line is kept" grep -qx holder "$index"

  # Nothing but prompts and what was typed, no notice of a job; the other
  # hooks still ran.
  tm capture-pane -p -t "$sh" -S - >"$work/$sh.screen"
  expect "$sh: the hook prints nothing" eval '! grep -v "^ready" "$work/$sh.screen" | grep -q .'
  [[ $failed == 0 ]] || sed 's/^/    /' "$work/$sh.screen"
  expect "$sh: the user's own hook runs beside it" grep -qxF "$tree/${sh}1" "$HOME/own.$sh"
  ! command -v zoxide >/dev/null ||
    expect "$sh: zoxide's hook runs beside it" eval 'zoxide query -l | grep -qxF "$tree/${sh}1"'
done

finish
