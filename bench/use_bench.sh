#!/bin/sh
# The record of use in figures: a lookup on the generated index of 1 million
# lines with a record of 10,000 of its directories against the same lookup
# without one (target: at most 0.5 ms more), through the index read whole
# and through its table of names; and the record's size after 100,000
# simulated visits over a year.
#
# usage: bench/use_bench.sh BUILD_DIR [RUNS]
# BUILD_DIR is configured (Release unless it says otherwise) and built; the
# index is cached in bench/data, as bench/run.sh caches it.
set -eu

[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 BUILD_DIR [RUNS]" >&2; exit 2; }
build=$1
runs=${2:-21}
here=$(cd "$(dirname "$0")" && pwd)
data=$here/data
cmake -S "$here/.." -B "$build" >/dev/null
cmake --build "$build" -j8 --target zfncmp genindex maketable usebench >/dev/null
zfncmp=$(cd "$build" && pwd)/zfncmp
source=$data/index-1000000-1
[ -f "$source" ] && [ -f "$source.keys" ] || {
  "$build/bench/genindex" 1000000 "$source.tmp" 1 >"$source.keys.tmp"
  mv "$source.tmp" "$source" && mv "$source.keys.tmp" "$source.keys"
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The generated lines name drives (C:\OS2); the record, as the shells write
# it, names directories from the root (\C\OS2).
index=$work/index
sed 's/^\([A-Za-z]\):\\/\\\1\\/' "$source" >"$index"
"$build/bench/usebench" make "$index" 10000
key() { awk -v w="$1" '$1 == "key" && $2 == w { print $3 }' "$source.keys"; }

echo
printf '%-12s %10s %10s %10s %10s %10s\n' key "plain, ms" "used, ms" more "cpu plain" "cpu used"
for way in whole table; do
  echo "the index read $way:"
  [ $way = table ] && "$build/bench/maketable" "$index" >/dev/null
  for k in "$(key one)" "$(key many)" src; do
    "$build/bench/usebench" lookup "$zfncmp" "$index" "$k" "$runs"
  done
done
echo
"$build/bench/usebench" year "$index" 100000
