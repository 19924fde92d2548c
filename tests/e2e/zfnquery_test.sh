#!/usr/bin/env bash
# zfnquery, piped: its exit statuses, what complete prints, and zfncmp over
# what narrow writes giving the lookup of the narrowed index.
set -u
zfnquery=${1:?usage: ${0##*/} ZFNQUERY ZFNCMP}
zfncmp=${2:?usage: ${0##*/} ZFNQUERY ZFNCMP}
zfnquery=$(realpath -- "$zfnquery") zfncmp=$(realpath -- "$zfncmp")
# shellcheck source-path=SCRIPTDIR source=tally.sh
. "$(dirname -- "$0")/tally.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

idx=$work/index
printf '%s\n' '\home\ann\webapp\src' '\home\ann\webapp\src\lib' '\home\bob\src' '\srv\src' \
  '\home\ann\Shared' '\usr\share' '\usr\local\share' '\home\ann\with space' >"$idx"

# Each case: a label, the status, the standard output, then the arguments.
check() {
  local label=$1 want_status=$2 want_out=$3 got_status=0
  shift 3
  "$zfnquery" "$@" >"$work/out" 2>"$work/err" || got_status=$?
  if [[ $got_status == "$want_status" && $(cat "$work/out") == "$want_out" ]]; then
    pass
  else
    fail "$label: status $got_status, printed $(printf %q "$(cat "$work/out" "$work/err")")"
  fi
}
check "completes without case, each once" 0 $'Shared\nshare' complete "$idx" sHA
check "completes under keywords" 0 src complete "$idx" s webapp
check "completes nothing" 0 "" complete "$idx" xyz
check "narrows" 0 '\home\ann\webapp\src' narrow "$idx" src ann web
check "narrows to nothing" 0 "" narrow "$idx" src nobody
check "no such index" 3 "" complete "$work/missing" x
check "a directory is no index" 3 "" narrow "$work" x
check "a device is no index" 3 "" narrow /dev/null x
for args in "" complete "complete $idx" "narrow $idx" "grep $idx x"; do
  # shellcheck disable=SC2086 # the words of each call are split on purpose
  check "usage: [$args]" 2 "" $args
done
expect "usage goes to standard error" grep -q '^usage: zfnquery' "$work/err"

# zfncmp reads the narrowed index from a pipe: one candidate is delivered.
got=$("$zfnquery" narrow "$idx" src webapp | "$zfncmp" /dev/stdin src 2>&1 >/dev/null)
expect "zfncmp over a narrowed index" test "$got" = '\home\ann\webapp\src'
got=$("$zfnquery" narrow "$idx" src nobody | "$zfncmp" /dev/stdin src 2>/dev/null)
expect "zfncmp over an empty narrowed index" test "$got" = "No directories..."

# pick becomes zfncmp over the narrowed index: its streams and status, or
# its own status when it does not get that far. Away from the terminal, so
# that no chooser opens.
pick() {
  local label=$1 want_status=$2 want_out=$3 want_err=$4 got_status=0
  shift 4
  setsid -w "$zfnquery" pick "$@" >"$work/out" 2>"$work/err" </dev/null || got_status=$?
  if [[ $got_status == "$want_status" && $(cat "$work/out") == "$want_out" &&
    $(cat "$work/err") == "$want_err" ]]; then
    pass
  else
    fail "pick: $label: status $got_status, printed $(printf %q "$(cat "$work/out" "$work/err")")"
  fi
}
pick "delivers the one candidate left" 1 "" '\home\ann\webapp\src' "$zfncmp" "$idx" src ann web
pick "says when none is left" 1 "No directories..." "" "$zfncmp" "$idx" src nobody
pick "a missing index, as zfncmp" 0 "" "" "$zfncmp" "$work/missing" src web
pick "a zfncmp that cannot run" 6 "" "" "$work/missing" "$idx" src web
expect "pick leaves no file behind" test "$(ls -A "$work")" = "$(printf '%s\n' err index out)"

finish
