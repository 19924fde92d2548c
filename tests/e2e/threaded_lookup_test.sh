#!/usr/bin/env bash
# An index big enough to be read in several parts on threads: zfncmp gives
# the outcome each planted key was made for, and the narrowed index that
# zfnquery writes from the mapped file is the one it writes from a pipe,
# which it reads in one pass.
set -u
usage="usage: ${0##*/} ZFNCMP ZFNQUERY GENINDEX"
zfncmp=${1:?$usage} zfnquery=${2:?$usage} genindex=${3:?$usage}
# shellcheck source-path=SCRIPTDIR source=tally.sh
. "$(dirname -- "$0")/tally.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A million lines, 58 MB: two parts already on two processors.
idx=$work/index
"$genindex" 1000000 "$idx" 1 >"$work/keys" || {
  fail "genindex"
  finish
  exit
}
planted() { awk -v w="$1" '$1 == "key" && $2 == w { print $3 }' "$work/keys"; }

# lookup KEY: runs zfncmp away from any terminal, so that many candidates
# do not open the chooser; sets status.
lookup() {
  status=0
  setsid -w "$zfncmp" "$idx" "$1" >"$work/out" 2>"$work/err" </dev/null || status=$?
}

lookup "$(planted none)"
expect "a key of no match" test "$status:$(cat "$work/out"):$(wc -c <"$work/err")" = "1:No directories...:0"
lookup "$(planted one)"
expect "a key of one match delivers it" test "$status:$(wc -c <"$work/out")" = "1:0"
expect "what it delivers is a line of the index" \
  grep -qaxF "$(cat "$work/err")"$'\r' "$idx"
# Many candidates, and a one-letter key that makes nearly half the index
# candidates, sorted on threads: without a terminal the chooser says why it
# cannot show them, and nothing is delivered.
for key in "$(planted many)" e; do
  lookup "$key"
  expect "many candidates for $key, no chooser" test "$status:$(wc -c <"$work/err")" = "1:0"
  expect "many candidates for $key, no chooser, says why" test -s "$work/out"
done

for key in "$(planted many)" e; do
  "$zfnquery" narrow "$idx" "$key" >"$work/mapped"
  expect "narrow $key from the mapped file" test $? = 0
  # shellcheck disable=SC2002 # a pipe, not the file, is the point
  cat "$idx" | "$zfnquery" narrow /dev/stdin "$key" >"$work/streamed"
  expect "narrow $key from a pipe" test $? = 0
  expect "narrow $key: the parts give what one pass gives" cmp -s "$work/mapped" "$work/streamed"
done
expect "the planted key's matches, each once" \
  test "$("$zfnquery" narrow "$idx" "$(planted many)" | wc -l)" = \
  "$(awk '$1 == "key" && $2 == "many" { print $4 }' "$work/keys")"

finish
