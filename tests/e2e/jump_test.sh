#!/usr/bin/env bash
# The jump and completion of the installed zfn program, piped: what
# zfn --path prints, says and ends with for every kind of word; the forms of
# zfn --complete for the three shells; and the functions of bash, zsh and
# fish entering what --path prints, for a script too.
# shellcheck source-path=SCRIPTDIR source=frontend_lib.sh
. "$(dirname -- "$0")/frontend_lib.sh"
make_tree
mkdir -p "$tree/webapp/src" "$tree/other/src" "$tree/cdp/src/zfn" "$tree/nl"$'\n'
"$zfn" /scan 2>/dev/null || exit 1

# check LABEL FROM STATUS STDOUT STDERR COMMAND...: COMMAND, run piped in
# FROM, ends with STATUS and prints exactly STDOUT (printf %b); standard
# error is one line that holds STDERR, or nothing when it is empty.
check() {
  local label=$1 from=$2 want=$3 out=$4 err=$5 got
  shift 5
  (cd "$from" && "$@") >"$work/out" 2>"$work/err" </dev/null
  got=$?
  if [[ $got == "$want" ]] && cmp -s "$work/out" <(printf '%b' "$out") &&
    if [[ -z $err ]]; then [[ ! -s $work/err ]]; else
      [[ $(wc -l <"$work/err") == 1 ]] && grep -qF -- "$err" "$work/err"; fi; then
    pass
  else
    fail "$(printf '%s: status %s (want %s)\n  stdout: %q\n  stderr: %q' "$label" "$got" "$want" \
      "$(cat -v "$work/out")" "$(cat -v "$work/err")")"
  fi
}

# --- zfn --path
proj=$tree/proj
check "one match: the path and a line end" / 0 "$proj/uniq\n" "" "$zfn" --path uniq
check "-p is --path" / 0 "$proj/uniq\n" "" "$zfn" -p UNIQ
check "words narrow" / 0 "$tree/webapp/src\n" "" "$zfn" -p webapp src
check "a directory here wins" "$tree" 0 "./src\n" "" "$zfn" -p src
check "a relative path, as cd takes it" "$tree" 0 "./src/zfn\n" "" "$zfn" -p src/zfn
check "an absolute path" / 0 "$tree/src\n" "" "$zfn" -p "$tree/src"
check ".. as it stands" "$proj" 0 "..\n" "" "$zfn" -p ..
check "no match names the words" / 1 "" "zfn: no indexed directory matches 'no such'" \
  "$zfn" -p no such
check "an empty name" / 2 "" "zfn: usage: zfn [WORD...] NAME" "$zfn" -p ''
check "a name that ends in a separator" / 2 "" "zfn: usage: zfn [WORD...] NAME" "$zfn" -p no/
check "no words" / 2 "" "zfn: usage: zfn [WORD...] NAME" "$zfn" -p
check "- is the shell's" / 2 "" "zfn: - is the shell's own previous directory" "$zfn" -p -
check "several without a terminal" "$proj" 1 "" "zfn: No terminal for the directory chooser" \
  setsid -w "$zfn" -p sys
# Reading the process's own memory at offset 0 fails with EIO.
for words in uniq "proj uniq"; do
  # shellcheck disable=SC2086 # the words, split on purpose
  check "a read error: $words" / 1 "" "zfn: cannot read the index /proc/" \
    env ZFN_INDEX=/proc/self/mem "$zfn" -p $words
  grep -qF " whole: check the disk" "$work/err" || fail "a read error: $words: not said whole"
done
check "no index yet" / 1 "" "zfn: there is no index $work/none yet: zfn /scan writes it" \
  env ZFN_INDEX="$work/none" "$zfn" -p uniq
"$zfn" md "$tree/vanished" 2>/dev/null && rmdir "$tree/vanished"
check "a vanished directory leaves the index" / 1 "" \
  "zfn: $tree/vanished no longer exists; its line is out of the index" "$zfn" -p vanished
expect "the vanished directory's line is out" eval '! grep -qF vanished "$index"'

# --- zfn --complete
printf '\\relname\n' >"$work/index"
check "bash replies, each ended by a NUL" / 0 "uniq\0" "" "$zfn" --complete bash "zfn uni" uni
check "bash replies quoted" / 0 "with\\\\ space\0" "" "$zfn" --complete bash "zfn wi" wi
check "zsh: the counts, then the groups" / 0 "0\x000\x001\x00uniq\x00uniq\x00" "" "$zfn" --complete zsh uni
check "fish: a value and what it is" / 0 "uniq\tindexed directory\n" "" "$zfn" --complete fish uni uni
check "a relative ZFN_INDEX offers no name" "$work" 0 "" "" \
  env ZFN_INDEX=index "$zfn" --complete fish rel rel
check "a shell of no known form" / 2 "" "zfn: usage: zfn --complete" "$zfn" --complete ksh x

# --- the functions, and --path in a script
# Each case: a label, the commands in bash and zsh, in fish, and what they
# print (printf %b).
cases=()
add() {
  local IFS=$'\t'
  cases+=("$*")
}
add "--path in \$(...)" 'x=$(zfn -p uniq); echo "$x"' 'set x (zfn -p uniq); echo $x' "$proj/uniq\n"
add "taken as cd takes a path, never from CDPATH, and nothing said" \
  "CDPATH=$tree/cdp; cd $tree; zfn src/zfn; pwd" "set CDPATH $tree/cdp; cd $tree; zfn src/zfn; pwd" \
  "$tree/src/zfn\n"
add "a path that ends in a line feed" "cd $tree; zfn \$'nl\\n'; printf '%s|' \"\$PWD\"" \
  "cd $tree; zfn nl\\n; printf '%s|' \$PWD" "$tree/nl\n|"
add "an empty name: a usage and 2" "zfn '' 2>/dev/null; echo \$?" "zfn '' 2>/dev/null; echo \$status" "2\n"
for sh in bash zsh fish; do
  installed_shell "$sh" || continue
  for c in "${cases[@]}"; do
    IFS=$'\t' read -r label sh_code fish_code want <<<"$c"
    case $sh in
      fish) fish --no-config -c "source $(printf %q "$prefix/share/zfn/zfn.fish"); $fish_code" ;;
      *) "$sh" -c ". $(printf %q "$prefix/share/zfn/zfn.sh"); $sh_code" ;;
    esac >"$work/out" 2>"$work/err" </dev/null
    if cmp -s "$work/out" <(printf '%b' "$want") && [[ ! -s $work/err ]]; then
      pass
    else
      fail "$sh: $label: printed $(cat -A "$work/out" "$work/err")"
    fi
  done
done

finish
