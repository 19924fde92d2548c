#!/usr/bin/env bash
# Runs the installed zfn /scan against trees made for it: the roots it must
# leave out, a scan killed outright, and what the next scan makes of that.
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
ZFN_ROOTS=$big "$zfn" /scan 2>/dev/null &
scan=$!
kill -STOP "$scan"
until compgen -G "$index.scan-*" >/dev/null; do
  kill -CONT "$scan" && kill -STOP "$scan" || break
done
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
# files exist. A background job of a script starts with SIGINT and SIGQUIT
# ignored, unlike one of the user's shell: they are given back to it.
stopped_scan() {
  ZFN_ROOTS=$big env --default-signal=INT,QUIT "$@" "$zfn" /scan 2>/dev/null &
  scan=$!
  kill -STOP "$scan"
  until compgen -G "$index.scan-*" >/dev/null; do
    kill -CONT "$scan" && kill -STOP "$scan" || break
  done
}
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

# A scan run by hand while zfn holds the lock waits for it.
stopped_scan
held=$(compgen -G "$index.scan-*")
"$prefix/libexec/zfn/zfnscan" "$index" 2>/dev/null &
alone=$!
sleep 0.3
expect "a scan run alone waits for the lock" kill -0 "$alone"
expect "a waiting scan leaves the live one's file alone" test -e "$held"
kill -CONT "$scan"
wait "$scan"
expect "the live scan ends well" test $? = 0
wait "$alone"
expect "the scan that waited ends well" test $? = 0
expect "the last scan's index is in place" grep -qxF "$(printf '%s' "$tree/src/zfn" | tr / '\\')" "$index"
expect "nothing is left behind" test -z "$(compgen -G "$index.scan-*")"

finish
