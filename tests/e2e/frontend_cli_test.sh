#!/usr/bin/env bash
# Runs the installed zfn program piped, as it runs before the shell function
# is loaded: the scan and the index it writes, md and rd, /init and /clear,
# the banner and the hint for a change of directory.
# shellcheck source-path=SCRIPTDIR source=frontend_lib.sh
. "$(dirname -- "$0")/frontend_lib.sh"
make_tree

# --- the scan
"$zfn" /scan >"$work/out" 2>"$work/err"
expect "scan succeeds" test $? = 0
expect "scan prints nothing on standard output" test ! -s "$work/out"
expect "scan off a terminal draws no progress" eval '! grep -q $'"'"'[\r\033]'"'"' "$work/err"'
expect "scan counts the names it cannot index" \
  grep -qxF "zfn: 3 left out: a backslash or a line end in a name cannot go in the index" "$work/err"
{
  echo
  printf '/%s\n' a a/sys b b/sys c c/sys link_target link_target/under_link proj proj/uniq src \
    src/zfn "${hostile[@]}"
} | LC_ALL=C sort >"$work/want"
index_below_tree >"$work/got"
# .git and node_modules are left out by default, the link is not followed.
expect "scan ends with the count" grep -qxF "zfn: $(wc -l <"$work/want") directories in $index" "$work/err"
expect "index holds every directory as written, hostile names unchanged" cmp -s "$work/want" "$work/got"
[[ $failed == 0 ]] || diff "$work/want" "$work/got" | cat -A | head -20
expect "index lines are backslash paths" eval '! grep -q / "$index"'
expect "index, its table of names and its directory are private" \
  test "$(stat -c %a "$index" "$index.names" "${index%/*}")" = $'600\n600\n700'
chmod 644 "$index" && "$zfn" /scan 2>/dev/null
expect "a scan keeps the mode the user gave the index" test "$(stat -c %a "$index")" = 644
chmod 600 "$index"
expect "no file was made by a name" test ! -e "$tree/pwned" -a ! -e "$PWD/pwned"
expect "no temporary file is left" test "$(ls -A "${index%/*}")" = $'index\nindex.lock\nindex.names\nindex.tree'

ZFN_EXCLUDE='' "$zfn" /scan 2>/dev/null
expect "an empty ZFN_EXCLUDE leaves nothing out" grep -qF '\.git\objects' "$index"
ZFN_EXCLUDE='sys:*_target:'"$tree"'/src/*' "$zfn" /scan 2>/dev/null
index_below_tree >"$work/got"
expect "ZFN_EXCLUDE names, globs and paths" \
  eval '! grep -qE "sys|_target|/zfn\$" "$work/got" && grep -qx /src "$work/got" && grep -qx /a "$work/got"'

# A failed scan leaves the old index whole.
"$zfn" /scan 2>/dev/null
cp "$index" "$work/before"
ZFN_ROOTS=$tree:$work/missing "$zfn" /scan 2>"$work/err"
expect "a missing root fails the scan" test $? = 1
expect "a missing root is named" grep -qF "zfn: cannot scan $work/missing: No such file or directory" "$work/err"
expect "a failed scan keeps the index" cmp -s "$work/before" "$index"
ZFN_ROOTS=$tree/src/file "$zfn" /scan 2>"$work/err"
expect "a file as a root fails the scan" grep -qF "Not a directory" "$work/err"
ZFN_INDEX=$work/new/dir/index "$zfn" /scan 2>/dev/null
expect "a scan makes the index's directory" test -s "$work/new/dir/index"
ZFN_INDEX=$tree/src/file/index "$zfn" /scan 2>/dev/null
expect "an index that cannot be made fails the scan" test $? = 1

# Killed in the middle of a walk, the scan leaves the index and no litter.
# The scan runs in steps of a few microseconds, between which it is stopped,
# until its new index exists: the kill then comes before the walk is over.
big=$work/big
mkdir -p "$big" && (cd "$big" && mkdir -p {0..9}/{0..9}/{0..9}/{0..4})
caught_writing "$index.scan-*" ZFN_ROOTS="$big" "$zfn" /scan
kill -TERM "$scan"
kill -CONT "$scan"
wait "$scan"
expect "a killed scan dies of its signal" test $? = $((128 + 15))
expect "a killed scan keeps the index" cmp -s "$work/before" "$index"
expect "a killed scan leaves no temporary file" test "$(ls -A "${index%/*}")" = $'index\nindex.lock\nindex.names\nindex.tree'

# An md while a scan is under way waits for the scan's index, and its line
# is not lost when that index is renamed into place.
caught_writing "$index.scan-*" ZFN_ROOTS="$big" "$zfn" /scan
"$zfn" md "$work/made_during_scan" 2>/dev/null &
md=$!
sleep 0.3
expect "md waits while a scan holds the index" kill -0 "$md"
kill -CONT "$scan"
wait "$scan" "$md"
expect "md during a scan keeps its line" grep -qxF "${work//\//\\}\\made_during_scan" "$index"
rmdir "$work/made_during_scan"
cp "$work/before" "$index"

# The walk skips what it cannot read, without a word.
if [[ $(id -u) == 0 ]] && command -v setpriv >/dev/null; then
  as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
  mkdir -p "$work/pub/open" "$work/pub/shut/inside" "$work/pub/out"
  chmod 0 "$work/pub/shut"
  chown 65534:65534 "$work/pub/out"
  chmod a+rx "$work" "$work/pub" "$work/pub/open"
  ZFN_ROOTS=$work/pub ZFN_INDEX=$work/pub/out/index as_user "$zfn" /scan 2>"$work/err"
  expect "an unreadable directory is no failure" test $? = 0
  expect "an unreadable directory makes no noise" test "$(wc -l <"$work/err")" = 1
  expect "an unreadable directory is indexed but not entered" \
    eval 'grep -q "shut$" "$work/pub/out/index" && ! grep -q inside "$work/pub/out/index"'
fi

# --- md and rd
"$zfn" /scan 2>/dev/null
cp "$index" "$work/before"
cd "$tree/src" || exit 1
for name in 'new one' '$(touch pwned)x' '-x'; do
  "$zfn" md "$name"
  expect "md $name succeeds" test $? = 0
  expect "md $name adds its line" grep -qxF "$(printf '%s' "$tree/src/$name" | tr / '\\')" "$index"
  "$zfn" md "$name" 2>/dev/null
  expect "md of an existing directory fails" test $? = 1
  expect "the failed md leaves one line" \
    test "$(grep -cxF "$(printf '%s' "$tree/src/$name" | tr / '\\')" "$index")" = 1
  "$zfn" rd "$name"
  expect "rd $name succeeds" test $? = 0 -a ! -e "$name"
  expect "rd $name takes its line" cmp -s "$work/before" "$index"
done
expect "md and rd keep the index private" test "$(stat -c %a "$index")" = 600
expect "no file was made by md or rd" test ! -e pwned
"$zfn" rd "$tree/proj" 2>/dev/null
expect "rd refuses a directory that is not empty" test $? = 1
"$zfn" rd missing 2>/dev/null
expect "rd of a missing directory fails" test $? = 1
"$zfn" md no/such/parent 2>/dev/null
expect "md without its parent fails" test $? = 1
expect "failed md and rd leave the index" cmp -s "$work/before" "$index"
"$zfn" md $'new\nline' 2>"$work/err"
expect "md of an unindexable name makes it and says so" \
  eval 'test -d $'"'"'new\nline'"'"' && grep -q "cannot go in the index" "$work/err"'
expect "an unindexable name leaves the index" cmp -s "$work/before" "$index"
"$zfn" rd $'new\nline'
expect "rd of an unindexable name removes it" test ! -e $'new\nline'
mkdir -p "$work/elsewhere"
cd "$work/elsewhere" && ln -s "$tree/src" linked
"$zfn" md linked/through
expect "md through a link adds the real path" grep -qxF "$(printf '%s' "$tree/src/through" | tr / '\\')" "$index"
"$zfn" rd linked/through
expect "rd through a link takes the real path" cmp -s "$work/before" "$index"
# A directory already gone: rd takes its line out, however it is named.
for name in "$tree/src/gone" linked/gone ../elsewhere/linked/gone; do
  "$zfn" md "$tree/src/gone" 2>/dev/null && rmdir "$tree/src/gone"
  "$zfn" rd "$name" 2>"$work/err"
  expect "rd of $name, gone, succeeds" test $? = 0
  expect "rd of $name, gone, says so" grep -qxF "zfn: $name was already gone; its line is out of the index" "$work/err"
  expect "rd of $name, gone, takes its line" cmp -s "$work/before" "$index"
done
cd "$work" || exit 1
ZFN_INDEX=$work/none "$zfn" md fresh 2>"$work/err"
expect "md without an index makes the directory" test -d fresh -a ! -e "$work/none"
expect "md without an index says how to make one" grep -qF "zfn /scan" "$work/err"

# Two rewrites at once must not lose each other's line.
for i in {1..8}; do "$zfn" md "$tree/par$i" & done
wait
expect "parallel md keep every line" test "$(grep -c '\\par[1-8]$' "$index")" = 8

# Holders of the user's own that follow each other, each for a moment, are
# waited for, never taken for another user's.
(while :; do flock -n "$index.lock" true; done) &
churn=$!
for i in {1..40}; do "$zfn" md "$tree/churn$i" 2>>"$work/churn.err"; done
kill "$churn"
wait "$churn" 2>/dev/null
expect "md among brief holders of the user's own keeps every line" \
  test "$(grep -c '\\churn[0-9]*$' "$index")" = 40 -a ! -s "$work/churn.err"

# A writer killed outright in the middle of its rewrite leaves its file
# beside the index; the next writer, whichever command it is, removes it.
# Interrupted there, a writer ends by the signal once the new index is in
# place, and leaves nothing beside it. strace holds the writer up for a
# second in its rewrite: in the lock of its new file, its second flock. The
# index ends in Ctrl-Z, which no append in place can follow.
if command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null; then
  # held_in_rewrite COMMAND...: runs zfn COMMAND held up so; sets tracer
  # (strace) and tracee (zfn).
  held_in_rewrite() {
    strace -f -o /dev/null -e trace=flock -e inject=flock:delay_exit=1000000:when=2 \
      env --default-signal=INT "$zfn" "$@" 2>/dev/null &
    tracer=$!
    for _ in {1..500}; do
      compgen -G "$index.scan-*" >/dev/null && break
      sleep 0.01
    done
    tracee=$(pgrep -P "$tracer")
  }
  cp "$index" "$work/small"
  "$zfn" md "$work/killed_rd" && "$zfn" md "$work/interrupted" && rmdir "$work/interrupted"
  printf '%s\n\x1a' "${work//\//\\}\\gone" >>"$index"
  for killed in "md $work/killed_md" "rd $work/killed_rd" "--forget ${work//\//\\}\\gone"; do
    # shellcheck disable=SC2086 # the command's words
    held_in_rewrite $killed
    kill -KILL "$tracee"
    wait "$tracer" 2>/dev/null
    expect "${killed%% *} killed outright leaves its file" test -n "$(compgen -G "$index.scan-*")"
    "$zfn" md "$work/after_${killed%% *}" 2>/dev/null
    expect "the next writer removes what ${killed%% *} left" test -z "$(compgen -G "$index.scan-*")"
  done
  held_in_rewrite rd "$work/interrupted"
  kill -INT "$tracee"
  wait "$tracer"
  expect "rd interrupted in its rewrite dies of the signal" test $? = 130
  expect "rd interrupted in its rewrite leaves nothing beside the index" test -z "$(compgen -G "$index.scan-*")"
  expect "rd interrupted in its rewrite puts its index in place" \
    eval '! grep -qF "${work//\//\\}\\interrupted" "$index" && grep -qxF "${tree//\//\\}\\src" "$index"'
  cp "$work/small" "$index"
else
  echo "skipped: holding a writer up in its rewrite needs strace, and ptrace allowed"
fi

# An index that is a FIFO is refused by its kind, and no command waits for a
# writer to it.
mkfifo "$work/fifo"
while IFS='|' read -r words want_st; do
  # shellcheck disable=SC2086 # the command's words
  ZFN_INDEX=$work/fifo timeout 10 "$zfn" $words >"$work/out" 2>"$work/err"
  st=$?
  expect "$words with a FIFO as the index is refused" \
    eval 'test $st = $want_st && { [[ $want_st == 3 ]] || grep -qF "$work/fifo is not a regular file" "$work/err"; }'
done <<EOF
md $work/fifo_md|1
rd $work/fifo_md|1
--forget \\no\\such|1
--learn $tree/src|3
/scan|1
EOF

# An empty list of roots is a mistake, not a wish for every disk.
cp "$index" "$work/before"
for roots in '' '::'; do
  ZFN_ROOTS=$roots "$zfn" /scan 2>"$work/err"
  expect "ZFN_ROOTS='$roots' fails the scan" test $? = 1
  expect "ZFN_ROOTS='$roots' is named as the cause" grep -qxF \
    "zfn: ZFN_ROOTS is set but names no folder: set it to the folders to scan, separated by colons, or unset it to scan the local disks" "$work/err"
  ZFN_ROOTS=$roots "$zfn" --learn "$tree/src"
  expect "ZFN_ROOTS='$roots' fails the learner" test $? = 3
done
expect "an empty list of roots leaves the index" cmp -s "$work/before" "$index"

# --- /init and /clear
printf 'alias ll="ls -l"\n# my own line\n' >"$HOME/.bashrc"
cp "$HOME/.bashrc" "$work/bashrc"
chmod 640 "$HOME/.bashrc"
"$zfn" /init bash 2>/dev/null && "$zfn" /init bash 2>"$work/err"
expect "/init twice adds one line" test "$(grep -c zfn.sh "$HOME/.bashrc")" = 1
expect "/init again says so" grep -qF "already loads zfn" "$work/err"
expect "/init keeps what was there" cmp -s "$work/bashrc" <(head -2 "$HOME/.bashrc")
(. "$HOME/.bashrc" && declare -F zfn >/dev/null)
expect "the line loads the function" test $? = 0
"$zfn" /clear bash 2>/dev/null
expect "/clear takes exactly that line" cmp -s "$work/bashrc" "$HOME/.bashrc"
expect "/clear keeps the mode" test "$(stat -c %a "$HOME/.bashrc")" = 640
"$zfn" /clear bash 2>"$work/err"
expect "/clear again changes nothing" cmp -s "$work/bashrc" "$HOME/.bashrc"

mkdir -p "$HOME/dotfiles" && printf 'setopt autocd\n' >"$HOME/dotfiles/zshrc"
ln -s dotfiles/zshrc "$HOME/.zshrc"
"$zfn" /init zsh 2>/dev/null && "$zfn" /clear zsh 2>/dev/null
expect "/clear rewrites the file behind a link, not the link" \
  eval 'test -L "$HOME/.zshrc" && test "$(cat "$HOME/.zshrc")" = "setopt autocd"'
ZDOTDIR=$HOME/zdot "$zfn" /init zsh 2>/dev/null
expect "/init zsh follows ZDOTDIR" grep -qF zfn.sh "$HOME/zdot/.zshrc"
"$zfn" /init fish 2>/dev/null
expect "/init fish makes config.fish" grep -qF zfn.fish "$HOME/.config/fish/config.fish"
fish -c "source $HOME/.config/fish/config.fish; functions -q zfn"
expect "the fish line loads the function" test $? = 0
# Run from a shell, /init serves that shell; else the login shell.
rm -f "$HOME/.bashrc" "$HOME/.zshrc"
SHELL=/bin/zsh bash -c '"$1" /init; true' _ "$zfn" 2>/dev/null
expect "/init serves the shell that runs it" test -s "$HOME/.bashrc" -a ! -e "$HOME/.zshrc"
SHELL=/usr/bin/zsh timeout 10 "$zfn" /init 2>/dev/null
expect "/init from no shell serves the login shell" grep -qF zfn.sh "$HOME/.zshrc"
SHELL=/bin/ksh timeout 10 "$zfn" /init 2>"$work/err"
st=$?
expect "an unknown shell is named as unknown" \
  eval 'test $st = 1 && grep -qF "cannot tell your shell" "$work/err"'

# --- the banner, the hint, the call forms
"$prefix/bin/zfncmp" copyright >"$work/banner"
"$zfn" copyright >"$work/out" 2>"$work/err"
st=$?
expect "zfn copyright prints the banner" \
  eval 'test $st = 0 && cmp -s "$work/banner" "$work/out" && test ! -s "$work/err"'
"$zfn" --help >"$work/help"
"$zfn" >"$work/out" 2>"$work/err"
st=$?
expect "zfn with no argument prints the usage" \
  eval 'test $st = 0 && cmp -s "$work/help" "$work/out" && test ! -s "$work/err"'
"$zfn" src >"$work/out" 2>"$work/err"
expect "zfn <dir> without the function fails" test $? = 1
expect "zfn <dir> without the function says how to load it" \
  eval 'grep -qF ". '"'$prefix/share/zfn/zfn.sh'"'" "$work/err" && test ! -s "$work/out"'
# Help, version and the usage of a command called in no known form: the
# words (an empty one as ''), the status, the first line written, on
# standard output (out) or error (err), and nothing on the other.
version=$(sed -n 's/^project(zfn VERSION \([0-9.]*\).*/\1/p' "$(dirname -- "$0")/../../CMakeLists.txt")
cp "$HOME/.bashrc" "$work/bashrc.before"
while IFS='|' read -r words want_st first stream; do
  read -ra argv <<<"$words"
  argv=("${argv[@]/#\'\'/}")
  "$zfn" "${argv[@]}" >"$work/out" 2>"$work/err"
  st=$?
  other=err
  [[ $stream == err ]] && other=out
  if [[ $st == "$want_st" && $(head -n 1 "$work/$stream") == "$first" && ! -s $work/$other ]]; then
    pass
  else
    fail "zfn $words: status $st, said $(cat -A "$work/out" "$work/err" | head -3)"
  fi
done <<EOF
--help|0|Usage: zfn DIR               go to the indexed directory whose last name best|out
-h|0|Usage: zfn DIR               go to the indexed directory whose last name best|out
--version|0|zfn $version|out
-V|0|zfn $version|out
md|2|zfn: usage: zfn md DIR|err
rd|2|zfn: usage: zfn rd DIR|err
md ''|2|zfn: usage: zfn md DIR|err
md a b|2|zfn: usage: zfn md DIR|err
/init tcsh|2|zfn: /init knows bash, zsh and fish, not tcsh|err
/clear bash-typo|2|zfn: /clear knows bash, zsh and fish, not bash-typo|err
--version x|2|zfn: usage: zfn --version|err
EOF
expect "an unknown shell changes no start-up file" cmp -s "$work/bashrc.before" "$HOME/.bashrc"
"$zfn" --help >"$work/out"
expect "the help names the variables and the index" \
  eval 'grep -qF "ZFN_LEARN" "$work/out" && grep -qxF "The index: $index" "$work/out"'

finish
