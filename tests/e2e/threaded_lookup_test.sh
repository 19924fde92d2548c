#!/usr/bin/env bash
# An index big enough to be read in several parts on threads: zfncmp gives
# the outcome each planted key was made for, from the mapped file as from a
# pipe, which it reads in one pass; and the jump, which reads the index
# itself and narrows it for zfncmp's chooser, gives the same outcomes.
set -u
usage="usage: ${0##*/} ZFNCMP ZFN GENINDEX"
zfncmp=${1:?$usage} zfn=${2:?$usage} genindex=${3:?$usage}
zfn=$(realpath -- "$zfn")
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

lookup "$(planted one)"
one=$(cat "$work/err")
# shellcheck disable=SC2002 # a pipe, not the file, is the point
got=$(cat "$idx" | "$zfncmp" /dev/stdin "$(planted one)" 2>&1 >/dev/null)
expect "from a pipe, the one match is the same" test "$got" = "$one"

# The jump: the one match as a path with a line end, and the many without a
# terminal said as zfncmp says it. The generated paths are relative ones on
# Linux: the one match is made below a folder of the work area, where the
# jump runs.
jump() {
  status=0
  (cd "$work/land" && ZFN_INDEX=$idx setsid -w "$zfn" --path "$1") >"$work/out" 2>"$work/err" \
    </dev/null || status=$?
}
path=$(printf '%s' "${one%$'\r'}" | tr '\\' /)
mkdir -p -- "$work/land/$path"
jump "$(planted one)"
expect "the jump prints the one match" test "$status:$(cat "$work/out")" = "0:./$path"
for key in "$(planted many)" e; do
  jump "$key"
  expect "the jump to many for $key, no chooser, says why" \
    grep -qF "zfn: No terminal for the directory chooser" "$work/err"
done

finish
