#!/usr/bin/env bash
# Runs the installed zfn program where things go wrong: links and locks of
# another user, a home or an index path that cannot be used, an index that is
# no file, rewrites that fail. Each case must end with true messages in zfn's
# words, the user's files unchanged and nothing left behind.
# shellcheck source-path=SCRIPTDIR source=frontend_lib.sh
. "$(dirname -- "$0")/frontend_lib.sh"
make_tree
# An index of some kilobytes, for a file size limit to stop its rewrite.
mkdir -p "$tree/padding/"{1..50}
"$zfn" /scan 2>/dev/null || exit 1

# Another user: for the links and locks someone else planted (only root can
# act as one), and for permissions that bind (root's do not).
other=65534
if [[ $(id -u) == 0 ]] && command -v setpriv >/dev/null; then
  as_other() { setpriv --reuid=$other --regid=$other --clear-groups "$@"; }
else
  as_other() { "$@"; }
  echo "not root: the cases of another user's links and locks are skipped"
fi
chmod a+rx "$work"

# A shared folder such as /tmp, and the start-up file of the user in it.
shared=$work/shared
mkdir -m 1777 "$shared"
printf 'my own line\n' >"$HOME/.bashrc"
cp "$HOME/.bashrc" "$work/bashrc"

# check LABEL STATUS TEXT COMMAND...: COMMAND ends with STATUS, every line it
# writes on standard error starts with "zfn: ", one holds TEXT (none is
# written when TEXT is empty), and the user's start-up file, the index and
# the index's folder are as they were.
check() {
  local label=$1 want_status=$2 text=$3 st
  shift 3
  cp "$index" "$work/index.before"
  ls -A "${index%/*}" >"$work/folder.before"
  "$@" >"$work/out" 2>"$work/err"
  st=$?
  if [[ $st == "$want_status" ]] && { [[ -z $text && ! -s $work/err ]] || grep -qF -- "$text" "$work/err"; } &&
    ! grep -qv '^zfn: ' "$work/err" &&
    cmp -s "$work/bashrc" "$HOME/.bashrc" && cmp -s "$work/index.before" "$index" &&
    cmp -s "$work/folder.before" <(ls -A "${index%/*}"); then
    pass
  else
    fail "$label: status $st, said: $(cat -A "$work/err")"
  fi
}

if [[ $(id -u) == 0 ]]; then
  # Links that someone else could have planted are not followed: the index
  # or start-up file behind them stays as it was, and nothing is made.
  as_other ln -s "$HOME/.bashrc" "$shared/planted"
  ln -s "$HOME/.bashrc" "$shared/mine"
  mkdir -m 777 "$work/open" && ln -s "$HOME/.bashrc" "$work/open/mine"
  for link in planted mine; do
    for cmd in /scan "md $work/made" "rd $tree/proj/uniq"; do
      # shellcheck disable=SC2086 # the command's words
      check "$link link, $cmd" 1 "not using the index $shared/$link: " env ZFN_INDEX="$shared/$link" "$zfn" $cmd
    done
  done
  check "a link in a folder others can write" 1 "is a link in $work/open, a folder others can write" \
    env ZFN_INDEX="$work/open/mine" "$zfn" /scan
  check "a planted link in the path" 1 "is a link that nobody owns, not you" \
    env ZFN_INDEX="$shared/planted/index" "$zfn" /scan
  as_other ln -s "$HOME/.bashrc" "$shared/.zshrc"
  check "/init through a planted start-up file" 1 "not changing $shared/.zshrc: " \
    env ZDOTDIR="$shared" "$zfn" /init zsh
  # A start-up file that loads zfn, linked from a folder anyone can write.
  "$zfn" /init zsh 2>/dev/null && mv "$HOME/.zshrc" "$work/zshrc" && ln -sf "$work/zshrc" "$shared/.zshrc"
  cp "$work/zshrc" "$work/zshrc.before"
  check "/clear through a link in a shared folder" 1 "not changing $shared/.zshrc: " \
    env ZDOTDIR="$shared" "$zfn" /clear zsh
  expect "/clear leaves the file behind such a link" cmp -s "$work/zshrc" "$work/zshrc.before"
  expect "md through a planted link makes nothing" test ! -e "$work/made"
  expect "rd through a planted link removes nothing" test -d "$tree/proj/uniq"

  # What another user made, or can change, is not used: the index, its
  # folder, its cache and the start-up files. Each case is set up, then
  # refused with one line that names the file, and the file stays as it was.
  own=$work/owned
  mkdir "$own" "$work/o777" "$work/xdg" "$work/zd" && chmod 777 "$work/o777"
  chown "$other:$other" "$work/o777"
  mkdir -p "$work/xdg/fish" && printf 'theirs\n' >"$work/xdg/fish/config.fish"
  chmod 666 "$work/xdg/fish/config.fish" && chown "$other" "$work/xdg/fish/config.fish"
  "$zfn" /init zsh 2>/dev/null && mv "$HOME/.zshrc" "$work/zd/.zshrc" && chmod 666 "$work/zd/.zshrc"
  line=${tree//\//\\}\\src
  # refused LABEL FILE TEXT COMMAND...: as check, and FILE is unchanged too.
  refused() {
    local label=$1 file=$2
    shift 2
    cp "$file" "$work/file.before"
    check "$label" "$@"
    cmp -s "$work/file.before" "$file" || fail "$label: $file changed"
  }
  for mode in theirs 666; do
    cp "$index" "$own/index"
    if [[ $mode == theirs ]]; then
      chown "$other" "$own/index"
      why="$own/index is a file that nobody owns, not you"
    else
      chmod 666 "$own/index"
      why="$own/index is a file others can write"
    fi
    refused "md with an index $mode" "$own/index" 1 "made $work/m_$mode; the index is unchanged: $why" \
      env ZFN_INDEX="$own/index" "$zfn" md "$work/m_$mode"
    refused "rd with an index $mode" "$own/index" 1 "removed $work/m_$mode; the index is unchanged: $why" \
      env ZFN_INDEX="$own/index" "$zfn" rd "$work/m_$mode"
    refused "a scan with an index $mode" "$own/index" 1 "cannot write the index $own/index: $why" \
      env ZFN_INDEX="$own/index" "$zfn" /scan
    refused "a forget with an index $mode" "$own/index" 1 "the index is unchanged: $why" \
      env ZFN_INDEX="$own/index" "$zfn" --forget "$line\\gone"
    mkdir "$tree/src/l_$mode"
    refused "the learner with an index $mode" "$own/index" 3 "" \
      env ZFN_INDEX="$own/index" "$zfn" --learn "$tree/src/l_$mode"
    rm -f "$own/index" "$own/index.lock"
  done
  check "a scan into a folder that another user owns" 1 "$work/o777 is a folder that nobody owns, not you" \
    env ZFN_INDEX="$work/o777/index" "$zfn" /scan
  check "a scan below a folder that another user owns" 1 "$work/o777 is a folder that nobody owns, not you" \
    env ZFN_INDEX="$work/o777/sub/index" "$zfn" /scan
  expect "a refused scan writes nothing there" test -z "$(ls -A "$work/o777")"
  refused "/init with another user's config.fish" "$work/xdg/fish/config.fish" 1 \
    "not changing $work/xdg/fish/config.fish: $work/xdg/fish/config.fish is a file that nobody owns, not you" \
    env XDG_CONFIG_HOME="$work/xdg" "$zfn" /init fish
  refused "/clear of a .zshrc others can write" "$work/zd/.zshrc" 1 \
    "not changing $work/zd/.zshrc: $work/zd/.zshrc is a file others can write" \
    env ZDOTDIR="$work/zd" "$zfn" /clear zsh
  # The user's private group may write the index; a group of others may not.
  cp "$index" "$own/index" && chmod 664 "$own/index"
  ZFN_INDEX=$own/index "$zfn" md "$work/upg" 2>"$work/err"
  expect "an index that the user's private group may write is used" grep -qF '\upg' "$own/index"
  if getent group staff >/dev/null; then
    chgrp staff "$own/index"
    check "an index that another group may write" 1 "$own/index is a file others can write" \
      env ZFN_INDEX="$own/index" "$zfn" md "$work/staff"
  fi
  # A cache that is not the user's is left alone, and the scan reads all.
  chgrp 0 "$own/index"
  ZFN_INDEX=$own/index "$zfn" /scan 2>/dev/null && chown "$other" "$own/index.tree"
  ZFN_INDEX=$own/index "$zfn" /scan 2>"$work/err"
  expect "a scan with another user's cache succeeds" test $? = 0
  expect "a scan with another user's cache says it reads every directory" grep -qxF \
    "zfn: not using $own/index.tree: $own/index.tree is a file that nobody owns, not you; this scan reads every directory" "$work/err"
  expect "the scan's own cache takes its place" test "$(stat -c %u "$own/index.tree")" = 0

  # The lock is a file that the user alone can open: another user who can
  # open the index's folder blocks nothing, and cannot lock it at all.
  mkdir -m 755 "$work/open755" && cp "$index" "$work/open755/index"
  setpriv --reuid=$other --regid=$other --clear-groups \
    bash -c 'exec 9<"$1" && flock 9 && exec sleep 60' _ "$work/open755" >/dev/null 2>&1 &
  holder=$!
  cleanups+=("kill $holder 2>/dev/null")
  while flock -n "$work/open755" true; do sleep 0.05; done
  ZFN_INDEX=$work/open755/index timeout 20 "$zfn" md "$work/beside" 2>"$work/err"
  expect "another user's lock of the folder holds nothing up" grep -qF '\beside' "$work/open755/index"
  expect "the lock file is the user's alone" test "$(stat -c %a "$work/open755/index.lock")" = 600
  as_other flock -n "$work/open755/index.lock" true 2>/dev/null
  expect "another user cannot hold the lock" test $? != 0
  kill "$holder"
fi

# A user's own link, in a folder of their own, is followed: a dotfiles
# checkout keeps working, and the file behind the link is what changes.
mkdir -p "$HOME/dotfiles"
mv "$index" "$HOME/dotfiles/index"
ln -s ../../../dotfiles/index "$index"
"$zfn" md "$work/own" 2>/dev/null
expect "md through the user's own link adds the line" grep -qxF "${work//\//\\}\\own" "$HOME/dotfiles/index"
expect "md through the user's own link keeps the link" test -L "$index"
rmdir "$work/own"
"$zfn" /scan 2>/dev/null
expect "a scan through the user's own link keeps the link" test -L "$index" -a -s "$HOME/dotfiles/index"
rm "$index" && mv "$HOME/dotfiles/index" "$index"

# Where zfn cannot tell the index or the start-up file, it says so and writes
# nothing: not under /, not in the current directory.
ls -A / >"$work/root.before"
cd "$work" || exit 1
for cmd in /scan "md $work/nohome" "/init bash" "/init fish" "/clear zsh"; do
  # shellcheck disable=SC2086 # the command's words
  check "no HOME: $cmd" 1 "zfn: HOME is not set: set it" env -u HOME "$zfn" $cmd
  # shellcheck disable=SC2086
  check "empty HOME: $cmd" 1 "zfn: HOME is not set: set it" env HOME= "$zfn" $cmd
  # shellcheck disable=SC2086
  check "relative HOME: $cmd" 1 "zfn: HOME is relhome, not an absolute path" env HOME=relhome "$zfn" $cmd
done
check "a relative ZFN_INDEX" 1 "zfn: ZFN_INDEX is idx, not an absolute path" env ZFN_INDEX=idx "$zfn" /scan
expect "nothing was written under / or here" \
  eval 'cmp -s "$work/root.before" <(ls -A /) && test ! -e nohome -a ! -e idx -a ! -e relhome'

# An index that is no file is named for what it is.
mkdir "$work/folder"
check "md with a folder as the index" 1 "made $work/mf; the index is unchanged: $work/folder is a folder, not an index file" \
  env ZFN_INDEX="$work/folder" "$zfn" md "$work/mf"
check "rd with a device as the index" 1 "removed $work/mf; the index is unchanged: /dev/null is not a regular file" \
  env ZFN_INDEX=/dev/null "$zfn" rd "$work/mf"
check "a scan with a folder as the index" 1 "$work/folder is a folder, not an index file" \
  env ZFN_INDEX="$work/folder" "$zfn" /scan

# A rewrite that fails says what was done and what was not, and leaves the
# index whole and no file beside it. A file size limit stands in for a full
# disk; a folder the user cannot write or read, for a read-only disk.
check "md on a full disk" 1 "made $work/full; the index is unchanged: cannot write beside it: File too large" \
  bash -c 'trap "" XFSZ; ulimit -f 1; exec "$@"' _ "$zfn" md "$work/full"
check "rd on a full disk" 1 "removed $tree/proj/uniq; the index is unchanged: cannot write beside it: File too large" \
  bash -c 'trap "" XFSZ; ulimit -f 1; exec "$@"' _ "$zfn" rd "$tree/proj/uniq"
mkdir "$tree/proj/uniq"
mine=$work/mine
mkdir -m 1777 "$work/pub"
mkdir "$mine" && cp "$index" "$mine/index" && chmod 644 "$mine/index"
[[ $(id -u) != 0 ]] || chown -R "$other:$other" "$mine"
chmod 555 "$mine"
check "md in a folder that cannot be written" 1 "made $work/pub/ro; the index is unchanged: cannot make a file in $mine: Permission denied" \
  as_other env ZFN_INDEX="$mine/index" HOME="$mine" "$zfn" md "$work/pub/ro"
chmod 755 "$mine"
mkdir "$mine/index.lock"
check "md with a lock that is no file" 1 "made $work/pub/nolock; the index is unchanged: $mine/index.lock is not a regular file" \
  as_other env ZFN_INDEX="$mine/index" HOME="$mine" "$zfn" md "$work/pub/nolock"
rmdir "$mine/index.lock"
expect "no failed rewrite leaves a file beside the index" \
  test "$(ls -A "${index%/*}")" = $'index\nindex.lock\nindex.names\nindex.tree' -a "$(ls -A "$mine")" = index

# The commands' own failures, in zfn's words.
cd "$tree" || exit 1
touch "$work/file"
check "rd of a missing name" 1 "zfn: there is no directory missing to remove" "$zfn" rd missing
check "rd of a file" 1 "zfn: $work/file is not a directory" "$zfn" rd "$work/file"
check "rd of a directory that is not empty" 1 "zfn: proj is not empty" "$zfn" rd proj
check "md of a name that exists" 1 "zfn: src already exists" "$zfn" md src
check "md below a missing folder" 1 "zfn: cannot make no/such: there is no folder no; zfn md makes one level" \
  "$zfn" md no/such
ctl=$'title\e]0;pwned\a'
mkdir -- "$ctl"
check "md of a name with a control character" 1 "zfn: $(printf %q "$ctl") already exists" "$zfn" md "$ctl"
expect "no control character of a name reaches the terminal" eval '! grep -q $'"'"'\e'"'"' "$work/err"'

finish
