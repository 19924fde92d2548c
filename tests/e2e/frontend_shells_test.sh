#!/usr/bin/env bash
# Loads the zfn function in bash, zsh and fish, piped, and changes directory
# through it: by unique names, hostile ones among them, directly by path, and
# through every way a lookup can end without a change; a jump to a directory
# that is gone takes its line out of the index, unless the index is locked;
# a moved install and links to it work.
# shellcheck source-path=SCRIPTDIR source=frontend_lib.sh
. "$(dirname -- "$0")/frontend_lib.sh"
make_tree
"$zfn" /scan 2>/dev/null || exit 1
# gone NAME: a directory NAME in the index but no longer on the disk.
gone() { "$zfn" md "$tree/$1" 2>/dev/null && rmdir "$tree/$1"; }

# Each case: a label, the directory to start in, the argument, the status,
# the directory to end in, and a text its standard output or error must hold.
cases=()
add() {
  local IFS=$'\t'
  cases+=("$*")
}
add "unique name" / uniq 0 "$tree/proj/uniq"
add "case is folded" / UNIQ 0 "$tree/proj/uniq"
add "a parent before a slash narrows" / proj/uniq 0 "$tree/proj/uniq"
add "a parent that does not hold it leaves none" / src/uniq 1 / "zfn: no indexed directory matches 'src/uniq'"
add "a path is taken directly" / "$tree/src" 0 "$tree/src"
add "a relative path is taken directly" "$tree" src/zfn 0 "$tree/src/zfn"
add ".. is taken directly" "$tree/src" .. 0 "$tree"
add "- goes back" "$tree/src" - 0 /
add "no match" "$tree" nothing_like_it 1 "$tree" "zfn: no indexed directory matches 'nothing_like_it'"
add "a vanished directory is not entered" "$tree" gone_since 1 "$tree" \
  "zfn: $tree/gone_since no longer exists; its line is out of the index"
# A relative line names no one directory, so it stays.
printf 'nowhere\\gone_relative\n' >>"$index"
add "a relative line is kept" "$tree" gone_relative 1 "$tree" \
  "zfn: nowhere/gone_relative no longer exists; zfn /scan brings the index up to date"
for h in "${hostile[@]}"; do add "hostile name [$h]" / "$h" 0 "$tree/$h"; done

cat >"$work/driver.sh" <<'EOF'
. "$1"
n=0
while IFS=$'\t' read -r label start arg want_status want_dir want_text; do
  n=$((n + 1))
  builtin cd / && builtin cd -- "$start"
  zfn "$arg" >"$2/$n.out" 2>&1
  echo "$?" >"$2/$n.status"
  printf '%s' "$PWD" >"$2/$n.pwd"
done <"$2/cases"
EOF
cat >"$work/driver.fish" <<'EOF'
source $argv[1]
set -l n 0
while read -l -d \t label start arg want_status want_dir want_text
    set n (math $n + 1)
    cd /; and cd -- $start
    zfn $arg >$argv[2]/$n.out 2>&1
    echo $status >$argv[2]/$n.status
    printf '%s' $PWD >$argv[2]/$n.pwd
end <$argv[2]/cases
EOF

for sh in bash zsh fish; do
  installed_shell "$sh" || continue
  out=$work/$sh
  mkdir "$out"
  printf '%s\n' "${cases[@]}" >"$out/cases"
  gone gone_since
  cp "$index" "$out/with_gone"
  case $sh in
    fish) fish --no-config "$work/driver.fish" "$prefix/share/zfn/zfn.fish" "$out" ;;
    zsh) zsh -f "$work/driver.sh" "$prefix/share/zfn/zfn.sh" "$out" ;;
    bash) bash --norc "$work/driver.sh" "$prefix/share/zfn/zfn.sh" "$out" ;;
  esac </dev/null
  n=0
  for c in "${cases[@]}"; do
    n=$((n + 1))
    IFS=$'\t' read -r label _ _ want_status want_dir want_text <<<"$c"
    got_status=$(cat "$out/$n.status" 2>/dev/null)
    got_dir=$(cat "$out/$n.pwd" 2>/dev/null)
    if [[ $got_status == "$want_status" && $got_dir == "$want_dir" ]] &&
       { [[ -z $want_text ]] || grep -qF -- "$want_text" "$out/$n.out"; }; then
      pass
    else
      fail "$sh: $label: status $got_status, in $(printf %q "$got_dir"), said $(printf %q "$(cat "$out/$n.out")")"
    fi
  done
  expect "$sh: no name was run" test ! -e "$tree/pwned" -a ! -e /pwned -a ! -e "$out/pwned"
  expect "$sh: the jump to a vanished directory takes out its line and nothing else" \
    cmp -s <(grep -avxF "${tree//\//\\}\\gone_since" "$out/with_gone") "$index"

  # A missing index, and the commands the function hands to the program.
  case $sh in
    fish) run=(fish --no-config -c 'source $argv[1]; and $argv[2..]' "$prefix/share/zfn/zfn.fish") ;;
    *) run=("$sh" -c '. "$1"; shift; "$@"' _ "$prefix/share/zfn/zfn.sh") ;;
  esac
  ZFN_INDEX=$work/none "${run[@]}" zfn uniq >"$out/none" 2>&1
  # shellcheck disable=SC2034 # read by the eval below
  st=$?
  expect "$sh: a missing index fails and says how to make one" \
    eval 'test $st = 1 && grep -qF "there is no index $work/none yet: zfn /scan" "$out/none"'
  cp "$index" "$out/before"

  # Under a lock that a scan holds, the jump to a vanished directory does not
  # wait for it: the line stays, and the message says so.
  gone gone_busy
  cp "$index" "$out/busy.before"
  bash -c 'exec 9<"$1" && flock 9 && exec sleep 60' _ "$index.lock" &
  holder=$!
  until ! flock -n "$index.lock" true; do sleep 0.02; done
  t0=$SECONDS
  "${run[@]}" zfn gone_busy >"$out/busy" 2>&1
  st=$? waited=$((SECONDS - t0))
  kill "$holder"
  wait "$holder" 2>/dev/null
  if [[ $st == 1 && $waited -lt 3 ]] && cmp -s "$out/busy.before" "$index" &&
    [[ $(cat "$out/busy") == "zfn: $tree/gone_busy no longer exists; its line stays in the index for now, as a scan or another zfn holds its lock: the next jump to it takes it out" ]]; then
    pass
  else
    fail "$sh: a vanished directory under a held lock: status $st after ${waited}s, said $(cat -A "$out/busy")"
  fi
  cp "$out/before" "$index"

  "${run[@]}" zfn md "$tree/by_$sh" 2>/dev/null
  expect "$sh: md through the function adds the line" grep -qF "\\by_$sh" "$index"
  "${run[@]}" zfn rd "$tree/by_$sh" 2>/dev/null
  expect "$sh: rd through the function takes it" cmp -s "$out/before" "$index"
  home=$work/home_$sh
  mkdir -p "$home"
  HOME=$home SHELL=/bin/false "${run[@]}" zfn /init 2>/dev/null
  case $sh in
    bash) rc=$home/.bashrc ;;
    zsh) rc=$home/.zshrc ;;
    fish) rc=$home/.config/fish/config.fish ;;
  esac
  expect "$sh: /init through the function serves $sh" test -s "$rc"
  HOME=$home "${run[@]}" zfn /clear 2>/dev/null
  expect "$sh: /clear through the function takes the line" test ! -s "$rc"
  "${run[@]}" zfn copyright >"$out/banner"
  expect "$sh: copyright prints the banner" grep -q '^Usage: zfn /scan' "$out/banner"
done

# Loaded from a tree moved as a whole, through a linked folder on the way
# or through a link to the file itself, the function runs the programs of
# the tree the file is in.
moved=$work/moved
cp -a "$prefix" "$moved"
mv "$moved/bin/zfn" "$moved/bin/zfn.real"
printf '#!/bin/sh\n: >%q\nexec "$0.real" "$@"\n' "$work/moved.ran" >"$moved/bin/zfn"
chmod +x "$moved/bin/zfn"
mkdir "$work/links"
ln -s "$moved/share/zfn" "$work/links/folder"
ln -s "$moved/share/zfn/zfn.sh" "$moved/share/zfn/zfn.fish" "$work/links"
for sh in bash zsh fish; do
  for from in "$moved/share/zfn" "$work/links/folder" "$work/links"; do
    rm -f "$work/moved.ran"
    case $sh in
      fish) got=$(fish --no-config -c 'source $argv[1]/zfn.fish; cd /; zfn uniq; echo $status $PWD' "$from") ;;
      *) got=$("$sh" -c '. "$1/zfn.sh"; cd /; zfn uniq; echo $? $PWD' _ "$from") ;;
    esac 2>&1 </dev/null
    if [[ $got == "0 $tree/proj/uniq" && -e $work/moved.ran ]]; then
      pass
    else
      fail "$sh: loaded from $from: ended with [$got], $([[ -e $work/moved.ran ]] || echo "not ")the moved tree's zfn"
    fi
  done
done

finish
