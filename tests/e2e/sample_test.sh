#!/usr/bin/env bash
# The sample index is what the README says: a tree as zfn /scan writes it,
# with the hard names a real disk has, and keys of the outcomes it names.
set -u
zfncmp=${1:?usage: ${0##*/} ZFNCMP SAMPLE}
sample=${2:?usage: ${0##*/} ZFNCMP SAMPLE}
# shellcheck source-path=SCRIPTDIR source=tally.sh
. "$(dirname -- "$0")/tally.sh"
export LC_ALL=C

# As the scan writes it: the root first, every path from it, LF line ends.
as_scanned() {
  [[ $(head -n 1 "$sample") == '\' && -z $(tail -c 1 "$sample") ]] &&
    ! grep -qa -v '^\\' "$sample" && ! grep -qa $'\r' "$sample"
}
expect "written as the scan writes it" as_scanned
expect "a few hundred directories" test "$(wc -l <"$sample")" -ge 300
# A blank, UTF-8 and a leading dash.
for piece in ' ' $'\xc3' '\-'; do
  expect "a name holding [$piece]" grep -qaF -- "$piece" "$sample"
done
# The candidates of src: the lines whose last name holds it, a-z folded.
expect "src fills three pages of the chooser" \
  test "$(awk -F'\\' 'toupper($NF) ~ /SRC/' "$sample" | wc -l)" = 21
got=$("$zfncmp" "$sample" jazz 2>&1 >/dev/null)
expect "jazz has one match" test "$got" = '\home\ann\Music\Jazz'
got=$("$zfncmp" "$sample" xyzzy42 2>&1)
expect "xyzzy42 has none" test "$got" = "No directories..."

finish
