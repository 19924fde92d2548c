#!/bin/sh
# Checks the index generator against counts taken independently of it: the
# same seed gives the same bytes, every line is a drive path ending in CR LF,
# and each planted key has the number of matches it reports.
set -eu
genindex=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$genindex" 20000 "$dir/a" 7 120 >"$dir/a.keys"
"$genindex" 20000 "$dir/b" 7 120 >"$dir/b.keys"
"$genindex" 20000 "$dir/c" 8 120 >"$dir/c.keys"
cmp -s "$dir/a" "$dir/b" || fail "the same seed gave different indexes"
! cmp -s "$dir/a" "$dir/c" || fail "another seed gave the same index"

export LC_ALL=C
[ "$(wc -l <"$dir/a")" -eq 20000 ] || fail "not 20000 lines"
[ "$(grep -c "$(printf '\r')\$" "$dir/a")" -eq 20000 ] || fail "a line without CR LF"
[ "$(grep -c '^[A-Za-z]:\\' "$dir/a")" -eq 20000 ] || fail "a line without a drive"

# awk's toupper in the C locale folds ASCII only, as zfncmp does.
while read -r tag what key count; do
  [ "$tag" = key ] || continue
  got=$(tr -d '\r' <"$dir/a" | awk -F'\\' -v k="$key" 'index(toupper($NF), toupper(k)) { n++ } END { print n + 0 }')
  [ "$got" -eq "$count" ] || fail "key $what ($key): $got matches, reported $count"
  case $what in
    none) want=0 ;; one) want=1 ;; many) want=120 ;; *) fail "unknown key $what" ;;
  esac
  [ "$count" -eq "$want" ] || fail "key $what ($key): $count matches, planted $want"
done <"$dir/a.keys"
echo "genindex: all checks passed"
