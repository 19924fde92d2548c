#!/usr/bin/env bash
# Runs the installed zfn /scan against trees made for it: the roots it must
# leave out, a scan killed outright, and what the next scan makes of that.
# shellcheck source-path=SCRIPTDIR source=frontend_lib.sh
. "$(dirname -- "$0")/frontend_lib.sh"
make_tree

# --- roots the index cannot hold
mkdir -p "$work/roots/ok" "$work/roots/a"$'\n'"b/inside"
ZFN_ROOTS=$work/roots/ok:$work/roots/a$'\n'b "$zfn" /scan 2>"$work/err"
expect "a root with a line end fails nothing" test $? = 0
expect "a root with a line end is counted" \
  grep -qxF "zfn: 1 left out of the roots: a backslash or a line end in the path cannot go in the index" "$work/err"
expect "a root with a line end writes no line" \
  test "$(cat "$index")" = "$(printf '%s' "$work/roots/ok" | tr / '\\')"

# --- a scan killed outright
"$zfn" /scan 2>/dev/null
cp "$index" "$work/before"
big=$work/big
mkdir -p "$big" && (cd "$big" && mkdir -p {0..9}/{0..9}/{0..9}/{0..4})
caught_writing "$index.scan-*" ZFN_ROOTS="$big" "$zfn" /scan
kill -KILL "$scan"
kill -CONT "$scan" 2>/dev/null
wait "$scan" 2>/dev/null
expect "a scan killed outright leaves the index whole" cmp -s "$work/before" "$index"
left=$(compgen -G "$index.scan-*")
expect "a scan killed outright leaves its temporary file" test -n "$left"
"$zfn" /scan 2>/dev/null
expect "the next scan removes what the killed one left" test -z "$(compgen -G "$index.scan-*")"
expect "the next scan writes its index" cmp -s "$work/before" "$index"

# Stopped in the middle of its walk and sent a signal that ends it, a scan
# dies of that signal, with the old index whole and nothing left behind.
# stopped_scan [ENV_OPTION]: starts a scan of $big and stops it once its
# files exist.
stopped_scan() { caught_writing "$index.scan-*" "$@" ZFN_ROOTS="$big" "$zfn" /scan; }
for sig in INT TERM HUP QUIT; do
  stopped_scan
  kill -"$sig" "$scan"
  kill -CONT "$scan"
  wait "$scan"
  expect "SIG$sig ends the scan by that signal" test $? = $((128 + $(kill -l "$sig")))
  expect "SIG$sig leaves the index whole" cmp -s "$work/before" "$index"
  expect "SIG$sig leaves nothing behind" test -z "$(compgen -G "$index.scan-*")"
done
# Started with hang-ups ignored, as nohup does, the scan stays deaf to them.
stopped_scan --ignore-signal=HUP
kill -HUP "$scan"
kill -CONT "$scan"
wait "$scan"
expect "an ignored SIGHUP does not end the scan" test $? = 0

# A second scan while one holds the lock waits for it.
stopped_scan
held=$(compgen -G "$index.scan-*")
"$zfn" /scan 2>/dev/null &
alone=$!
sleep 0.3
expect "a second scan waits for the lock" kill -0 "$alone"
expect "a waiting scan leaves the live one's file alone" test -e "$held"
kill -CONT "$scan"
wait "$scan"
expect "the live scan ends well" test $? = 0
wait "$alone"
expect "the scan that waited ends well" test $? = 0
expect "the last scan's index is in place" grep -qxF "$(printf '%s' "$tree/src/zfn" | tr / '\\')" "$index"
expect "nothing is left behind" test -z "$(compgen -G "$index.scan-*")"

# --- learning a directory visited since the last scan
"$zfn" /scan 2>/dev/null
mkdir "$tree/src/learned"
learned_line=$(printf '%s' "$tree/src/learned" | tr / '\\')
out=$("$zfn" --learn "$tree/src/learned" 2>&1)
expect "learn adds a new directory" test $? = 0
expect "learn adds its line" grep -qxF "$learned_line" "$index"
expect "learn prints the log of the record of use, nothing else" test "$out" = "$index.visits"
cp "$index" "$work/learned.before"
out=$("$zfn" --learn "$tree/src/learned" 2>&1)
expect "learn of a directory in the index adds nothing" test $? = 1
expect "learn of a directory in the index prints the log alone" test "$out" = "$index.visits"
expect "learn of a directory in the index leaves it" cmp -s "$work/learned.before" "$index"
mkdir "$tree/src/held"
flock "$index.lock" sleep 10 &
holder=$!
until ! flock -n "$index.lock" true; do sleep 0.01; done
t0=$EPOCHREALTIME
out=$("$zfn" --learn "$tree/src/held" 2>&1)
st=$?
fast=$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { print (b - a < 1) ? "yes" : "no" }')
kill "$holder"
wait "$holder" 2>/dev/null
expect "learn under a held lock says so" test "$st" = 2
expect "learn under a held lock does not wait" test "$fast" = yes
expect "learn under a held lock prints the log alone" test "$out" = "$index.visits"
expect "learn under a held lock changes nothing" cmp -s "$work/learned.before" "$index"
out=$(ZFN_INDEX=$work/no/index "$zfn" --learn "$tree/src/held" 2>&1)
expect "learn without an index adds nothing" test $? = 1
expect "learn without an index makes none" test ! -e "$work/no" -a -z "$out"
# The learner decides under the lock: a directory removed while it waits
# for the lock (each lock call held up for 300 ms) is not added.
if command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null; then
  mkdir "$tree/src/removed"
  cp "$index" "$work/learned.before"
  # The sleep that held the lock above may hold it still.
  for _ in {1..400}; do
    flock -n "$index.lock" true && break
    sleep 0.05
  done
  strace -f -o /dev/null -e trace=flock -e inject=flock:delay_enter=300000 \
    "$zfn" --learn "$tree/src/removed" &
  learner=$!
  # Removed once the learner has decided for it and has its lock open.
  for _ in {1..300}; do
    tracee=$(pgrep -P "$learner")
    [[ -n $tracee ]] && readlink "/proc/$tracee/fd/"* 2>/dev/null | grep -qxF "$index.lock" && break
    sleep 0.01
  done
  rmdir "$tree/src/removed"
  wait "$learner"
  expect "learn of a directory removed before the lock says so" test $? = 1
  expect "learn of a directory removed before the lock adds nothing" cmp -s "$work/learned.before" "$index"
else
  echo "skipped: holding up the learner's lock needs strace, and ptrace allowed"
fi

# --- a rescan writes what a full scan of the same tree writes
# same_as_full LABEL: rescans into $rescanned, which has the last scan's
# cache, and scans afresh into a new index; the two must be equal.
fresh=0
same_as_full() {
  fresh=$((fresh + 1))
  ZFN_INDEX=$rescanned "$zfn" /scan 2>/dev/null
  ZFN_INDEX=$work/fresh$fresh/index "$zfn" /scan 2>/dev/null
  expect "$1: the rescan writes what a full scan writes" cmp -s "$rescanned" "$work/fresh$fresh/index"
}
rescanned=$work/rescanned/index

# A rescan stopped in the middle, then killed, leaves the old index and
# cache as they were, and the next rescan starts from them.
export ZFN_ROOTS=$big
ZFN_INDEX=$rescanned "$zfn" /scan 2>/dev/null
sleep 0.05
mkdir "$big/1/2/new" "$big/7/new"
cp "$rescanned" "$work/index.before"
cp "$rescanned.tree" "$work/tree.before"
caught_writing "$rescanned.tree.scan-*" ZFN_INDEX="$rescanned" "$zfn" /scan
kill -KILL "$scan"
kill -CONT "$scan" 2>/dev/null
wait "$scan" 2>/dev/null
expect "a killed rescan leaves the index as it was" cmp -s "$work/index.before" "$rescanned"
expect "a killed rescan leaves the cache as it was" cmp -s "$work/tree.before" "$rescanned.tree"
same_as_full "after a killed rescan"

# A filesystem mounted below a root, a directory of the same disk mounted
# over another, and each taken away again; in a mount namespace of our own.
if [[ $(id -u) == 0 ]] && unshare -m true 2>/dev/null; then
  export -f same_as_full expect pass fail
  export zfn work rescanned fresh passed failed
  unshare -m --propagation private bash -c '
    same_as_full "before the mounts"
    mount -t tmpfs none "$ZFN_ROOTS/3/4" && mkdir "$ZFN_ROOTS/3/4/on_tmpfs"
    same_as_full "a filesystem mounted below a root"
    umount "$ZFN_ROOTS/3/4"
    same_as_full "that filesystem taken away"
    mount --bind "$ZFN_ROOTS/5" "$ZFN_ROOTS/6/6"
    same_as_full "a directory of the same disk mounted over another"
    umount "$ZFN_ROOTS/6/6"
    same_as_full "that mount taken away"
    echo "$passed $failed" >"$work/tally"
  '
  read -r passed failed <"$work/tally"
  fresh=100
else
  echo "skipped: mounts below a root need root and a mount namespace"
fi

# On a filesystem whose time stamps count whole seconds, a directory changed
# within the second in which the scan read it keeps its time stamp; the
# rescan must read it again all the same.
if [[ $(id -u) == 0 ]] && command -v mkfs.ext2 >/dev/null && unshare -m true 2>/dev/null; then
  truncate -s 8M "$work/coarse.img" && mkfs.ext2 -q -F -I 128 "$work/coarse.img" 2>/dev/null
  mkdir "$work/coarse"
  out=$(unshare -m --propagation private bash -c '
    mount -o loop "$1/coarse.img" "$1/coarse" || exit 77
    mkdir -p "$1/coarse/a"
    ZFN_ROOTS=$1/coarse ZFN_INDEX=$1/coarse.index "$2" /scan 2>/dev/null
    mkdir "$1/coarse/a/b"
    stat -c %Y.%y "$1/coarse/a" >"$1/coarse.stamp"
    ZFN_ROOTS=$1/coarse ZFN_INDEX=$1/coarse.index "$2" /scan 2>/dev/null
    cat "$1/coarse.index"
  ' _ "$work" "$zfn")
  if [[ $? == 77 ]]; then
    echo "skipped: no loop device for a filesystem of whole-second time stamps"
  else
    expect "a change within the tick of the reading is seen" \
      grep -qxF "$(printf '%s' "$work/coarse/a/b" | tr / '\\')" <<<"$out"
  fi
else
  echo "skipped: a filesystem of whole-second time stamps needs root, mkfs.ext2 and a mount namespace"
fi

# A directory made unreadable, and readable again, by a user who is not root.
if [[ $(id -u) == 0 ]] && command -v setpriv >/dev/null; then
  as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
  pub=$work/pub
  mkdir -p "$pub/tree/open/in" "$pub/tree/shut/in/deeper" "$pub/idx"
  chown -R 65534:65534 "$pub"
  chmod a+rx "$work"
  for step in "chmod 0 $pub/tree/shut" "chmod 755 $pub/tree/shut" "chmod 0 $pub/tree/shut/in"; do
    as_user env ZFN_ROOTS="$pub/tree" ZFN_INDEX="$pub/idx/r/index" "$zfn" /scan 2>/dev/null
    sleep 0.05
    as_user $step
    as_user env ZFN_ROOTS="$pub/tree" ZFN_INDEX="$pub/idx/r/index" "$zfn" /scan 2>/dev/null
    rm -rf "$pub/idx/f"
    as_user env ZFN_ROOTS="$pub/tree" ZFN_INDEX="$pub/idx/f/index" "$zfn" /scan 2>/dev/null
    expect "after $step: the rescan writes what a full scan writes" \
      cmp -s "$pub/idx/r/index" "$pub/idx/f/index"
  done
  shut_line=$(printf '%s' "$pub/tree/shut/in" | tr / '\\')
  expect "an unreadable directory is written" grep -qxF "$shut_line" "$pub/idx/r/index"
  expect "an unreadable directory is not entered" eval '! grep -q deeper "$pub/idx/r/index"'
else
  echo "skipped: an unreadable directory needs root to become another user"
fi

finish
