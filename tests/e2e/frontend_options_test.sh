#!/usr/bin/env bash
# Runs the zfn function, piped, where the user's shell is not as the function
# would have it: the user's own options in bash and zsh, closed standard
# streams, and an index that cannot be read, in all three shells. A lookup
# must work as usual or end with one true message in zfn's words.
# shellcheck source-path=SCRIPTDIR source=frontend_lib.sh
. "$(dirname -- "$0")/frontend_lib.sh"
make_tree
mkdir -p "$tree/webapp/src" "$tree/other/src"
"$zfn" /scan 2>/dev/null || exit 1
sh_file=$prefix/share/zfn/zfn.sh
fish_file=$prefix/share/zfn/zfn.fish

# --- the user's options in bash and zsh
# Each row: a label, then the commands that set the options in bash and zsh.
options=(
  "errexit|set -e|set -e"
  "nounset|set -u|set -u"
  "pipefail|set -o pipefail|set -o pipefail"
  "noclobber|set -C|set -C"
  "failglob|shopt -s failglob|setopt nomatch"
  "nullglob|shopt -s nullglob|setopt nullglob"
  "an odd IFS|IFS=/|IFS=/"
  "nocasematch|shopt -s nocasematch|unsetopt casematch"
  "all at once|set -euC -o pipefail; shopt -s failglob nullglob; IFS=x|set -euC -o pipefail; setopt nullglob ksharrays shwordsplit; IFS=x"
)
# What the shell does under them, and what it must print.
steps='cd /; zfn uniq; echo "uniq $? $PWD"
cd /; zfn webapp src; echo "narrowed $? $PWD"
zfn nothing_like_it >/dev/null || echo "none $?"
zfn COPYRIGHT >/dev/null || echo "a name, not the command $?"
zfn md "$1/made"; echo "md $?"
zfn rd "$1/made"; echo "rd $?"
echo alive'
printf '%s\n' "uniq 0 $tree/proj/uniq" "narrowed 0 $tree/webapp/src" "none 1" \
  "a name, not the command 1" "md 0" "rd 0" alive >"$work/want"
# What the lookups without a match say, and nothing else.
printf 'zfn: no indexed directory matches %s\n' "'nothing_like_it'" "'COPYRIGHT'" >"$work/want_err"
for row in "${options[@]}"; do
  IFS='|' read -r label bash_set zsh_set <<<"$row"
  for sh in bash zsh; do
    set_opts=$bash_set
    [[ $sh == zsh ]] && set_opts=$zsh_set
    # The options are set before the function is loaded, as a start-up file may.
    "$sh" -c "$set_opts; . $(printf %q "$sh_file"); $steps" _ "$work" >"$work/got" 2>"$work/err" </dev/null
    if cmp -s "$work/want" "$work/got" && cmp -s "$work/want_err" "$work/err"; then
      pass
    else
      fail "$sh under $label: printed $(cat -A "$work/got" "$work/err")"
    fi
  done
done

# --- closed streams and indexes that cannot be read, in every shell
chmod a+rx "$work"
mkdir -m 777 "$work/res"
mkdir "$work/folder"
cp "$index" "$work/private" && chmod 600 "$work/private"
# Each case: a label, the variables to set or unset (env's arguments), the
# call, the status, the directory to end in, and a text its standard error
# must hold ("" for none at all).
cases=(
  "a closed standard output|-|zfn uniq >&-|0|$tree/proj/uniq|"
  "a closed standard output, no match|-|zfn nothing_like_it >&-|1|/|zfn: no indexed directory matches 'nothing_like_it'"
  "a closed standard output, narrowed|-|zfn webapp/src >&-|0|$tree/webapp/src|"
  "a closed standard error|-|zfn uniq 2>&-|0|$tree/proj/uniq|"
  "both closed, narrowed|-|zfn webapp src >&- 2>&-|0|$tree/webapp/src|"
  "a folder as the index|ZFN_INDEX=$work/folder|zfn uniq|1|/|zfn: the index $work/folder is a folder, not a file"
  "a device as the index|ZFN_INDEX=/dev/null|zfn uniq|1|/|zfn: the index /dev/null is not a regular file"
  "a relative ZFN_INDEX|ZFN_INDEX=index|zfn uniq|1|/|zfn: ZFN_INDEX is index, not an absolute path"
  "an empty HOME|HOME=|zfn uniq|1|/|zfn: HOME is not set: set it"
  "a relative HOME|HOME=home|zfn uniq|1|/|zfn: HOME is home, not an absolute path"
  "a missing index, narrowed|ZFN_INDEX=$work/none|zfn webapp src|1|/|zfn: there is no index $work/none yet: zfn /scan writes it"
)
# Root reads any file and enters any folder: for the cases of those it
# cannot, another user runs them (the cases whose variables start with @).
mkdir -p "$work/shut/inside"
chmod 700 "$work/shut"
{ cat "$index" && printf '%s\n' "${work//\//\\}\\shut\\inside"; } >"$work/public"
chmod 644 "$work/public"
runner=()
if [[ $(id -u) == 0 ]] && command -v setpriv >/dev/null; then
  cases+=(
    "an index that cannot be read|@ ZFN_INDEX=$work/private|zfn uniq|1|/|zfn: cannot read the index $work/private: permission denied"
    "a directory in a folder it cannot search|@ ZFN_INDEX=$work/public|zfn inside|1|/|zfn: cannot enter $work/shut: permission denied"
  )
  runner=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
# A relative HOME is taken from the current directory, where fish makes its
# folders: one of the test's own.
mkdir "$work/here" && cd "$work/here" || exit 1
for sh in bash zsh fish; do
  n=0
  for c in "${cases[@]}"; do
    n=$((n + 1))
    IFS='|' read -r label vars call want_status want_dir want_text <<<"$c"
    [[ $vars == - ]] && vars=
    # fish puts an empty HOME right itself, from the password file.
    [[ $sh == fish && $vars == HOME= ]] && continue
    run=(env)
    [[ $vars == @* ]] && run=("${runner[@]}" env) vars=${vars#@}
    res=$work/res/$sh.$n
    # shellcheck disable=SC2086 # the variables are env's words
    case $sh in
      fish) "${run[@]}" $vars fish --no-config -c "source $(printf %q "$fish_file"); cd /; $call; echo \$status \$PWD >$res" ;;
      *) "${run[@]}" $vars "$sh" -c ". $(printf %q "$sh_file"); cd /; $call; echo \$? \$PWD >$res" ;;
    esac 2>"$work/err" </dev/null >/dev/null
    got=$(cat "$res" 2>/dev/null)
    said=$(cat "$work/err")
    # No message where none is due; else one line, in zfn's words.
    if [[ $got == "$want_status $want_dir" ]] &&
      if [[ -z $want_text ]]; then [[ -z $said ]]; else [[ $said != *$'\n'* && $said == "$want_text"* ]]; fi; then
      pass
    else
      fail "$sh: $label: ended with [$got], said $(cat -A "$work/err")"
    fi
  done
done

finish
