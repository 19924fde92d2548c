#!/bin/sh
# Times zfncmp on generated indexes of 1, 5 and 20 million lines against
# wc -l, grep and ripgrep, and prints the medians, the ratios, the threads
# used and zfncmp's peak memory; the 400-line sample and a 100,000-line index
# are timed too, as the small end and the memory reference, and a one-letter
# key on 100,000 and 1 million lines, whose candidates are nearly half the
# index.
#
# Then the same indexes through their table of names, beside plocate on a
# database of the same paths (cached beside them), on all processors and on
# two, and what the table answers besides (the first page, completion, the
# learner), and a single line of 100 MiB.
#
# usage: bench/run.sh BUILD_DIR [RUNS [BEFORE]]
# BUILD_DIR is configured (Release unless it says otherwise) and built; the
# indexes are cached in bench/data and made again when the generator
# changes. BEFORE, another zfncmp (an earlier build), is timed beside it.
set -eu

[ $# -ge 1 ] && [ $# -le 3 ] || { echo "usage: $0 BUILD_DIR [RUNS [BEFORE]]" >&2; exit 2; }
build=$1
runs=${2:-11}
before=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
data=$here/data
seed=1
for tool in wc grep rg plocate plocate-build taskset; do
  command -v $tool >/dev/null ||
    { echo "$0: $tool is missing (tools/install-deps.sh --bench installs it)" >&2; exit 1; }
done

cmake -S "$here/.." -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target zfncmp genindex lookupbench maketable tablebench \
  turns >/dev/null
zfncmp=$(cd "$build" && pwd)/zfncmp
genindex=$build/bench/genindex
lookupbench=$build/bench/lookupbench
mkdir -p "$data"

# index LINES: makes the index of LINES lines unless a current one is cached;
# prints its path.
index() {
  f=$data/index-$1-$seed
  if [ ! -f "$f" ] || [ ! -f "$f.keys" ] || [ -n "$(find "$genindex" -newer "$f.keys")" ]; then
    rm -f "$f.keys"
    "$genindex" "$1" "$f.tmp" "$seed" >"$f.keys.tmp"
    mv "$f.tmp" "$f" && mv "$f.keys.tmp" "$f.keys"
  fi
  echo "$f"
}

# key FILE WHAT: the planted key of outcome WHAT (none, one, many).
key() { awk -v w="$2" '$1 == "key" && $2 == w { print $3 }' "$1.keys"; }
matches() { awk -v w="$2" '$1 == "key" && $2 == w { print $4 }' "$1.keys"; }

# check FILE WHAT: the lookup gives the outcome the key was planted for, so
# the timings are of a lookup that works.
check() {
  k=$(key "$1" "$2")
  out=$(mktemp) err=$(mktemp)
  status=0
  # Away from the terminal, so that many matches do not open the chooser.
  setsid -w "$zfncmp" "$1" "$k" >"$out" 2>"$err" </dev/null || status=$?
  ok=yes
  [ "$status" = 1 ] || ok=no
  case $2 in
    none) [ "$(cat "$out")" = "No directories..." ] && [ ! -s "$err" ] || ok=no ;;
    one) [ ! -s "$out" ] && [ -s "$err" ] &&
      printf '%s\r\n' "$(cat "$err")" | LC_ALL=C grep -qaxF -f - "$1" || ok=no ;;
    # Several candidates go to the chooser, which has no terminal here.
    many) [ "$(cat "$out")" != "No directories..." ] || ok=no ;;
  esac
  rm -f "$out" "$err"
  if [ $ok = no ]; then
    echo "zfncmp $1 $k: wrong outcome for a key planted with $(matches "$1" "$2") matches" >&2
    exit 1
  fi
}

sizes="100000 1000000 5000000 20000000"
for lines in $sizes; do
  f=$(index $lines)
  echo "Index of $lines lines, $(awk '$1 == "bytes" { printf "%.1f MB", $2 / 1e6 }' "$f.keys"):"
  sed -n 's/^# /  /p' "$f.keys"
done
echo
echo "Medians of $runs runs each, the tools taking turns, warm page cache, $(nproc) processors."
printf '%-22s %9s %9s %9s %9s %7s %7s %7s %7s %8s' "index / key" "zfncmp ms" "wc ms" \
  "grep ms" "rg ms" "zfn/wc" "zfn/rg" "threads" "cpu ms" "peak KiB"
[ -z "$before" ] || printf ' %9s %7s' "before ms" "/before"
printf '  %s\n' "targets: zfn/wc <= 0.5, zfn/rg < 1"
peaks=$(mktemp)
trap 'rm -f "$peaks"' EXIT


extra=0
[ -z "$before" ] || extra=2

# row LABEL FILE KEY: one line of the table.
row() { "$lookupbench" "$zfncmp" "$2" "$3" "$1" "$runs" ${before:+"$before"}; }

# The rows above read each index whole: no table of names is beside it.
for lines in $sizes; do rm -f "$(index $lines).names"; done

# The sample that ships with the project, and a key of each outcome there.
for k in xyzzy42 quartzfeld nightly; do
  echo "$(row "sample $k" "$here/../sample/index" $k)  (the small end)"
done
for lines in $sizes; do
  f=$(index $lines)
  for what in none one many; do
    check "$f" "$what"
    r=$(row "$lines $what ($(matches "$f" "$what"))" "$f" "$(key "$f" "$what")")
    # Fields from the end: ratios, threads, processor time, peak, before.
    verdict=$(echo "$r" | awk -v b=$extra '{ print ($(NF-4-b) <= 0.5 ? "ok" : "MISSED") " " \
      ($(NF-3-b) < 1 ? "ok" : "MISSED") }')
    [ $lines = 100000 ] && verdict="(memory reference)"
    printf '%s  %s\n' "$r" "$verdict"
    echo "$lines $what $(echo "$r" | awk -v b=$extra '{ print $(NF-b) }')" >>"$peaks"
  done
done

# A one-letter key: nearly half the entries are candidates, and sorting them
# is most of the lookup. The targets above are for the planted keys.
letter=e
for lines in 100000 1000000; do
  f=$(index $lines)
  n=$(tr -d '\r' <"$f" | LC_ALL=C awk -F'\\' -v k="$letter" 'index(toupper($NF), toupper(k)) { n++ } END { print n + 0 }')
  printf '%s  (sorting many candidates)\n' "$(row "$lines $letter ($n)" "$f" "$letter")"
done

echo
echo "Peak memory of zfncmp, KiB, against the 100000-line index (mapped pages included):"
awk '{ peak[$2, $1] = $3; keys[$2] = 1; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
  END {
    for (w in keys) {
      base = peak[w, 100000]
      printf "  %-5s", w
      for (i = 1; i <= n; i++)
        printf "  %s: %6d (%+d)", order[i], peak[w, order[i]], peak[w, order[i]] - base
      printf "\n"
    }
  }' "$peaks"

# The same indexes through their table of names (a hard link of each cached
# index, so that the rows above keep reading it whole), beside the same
# lookup without the table and plocate -c -i on a database of the same
# paths, on all processors and under taskset -c 0,1; then the first page,
# completion, the learner and a long line.
turns=$build/bench/turns
tablebench=$build/bench/tablebench
maketable=$build/bench/maketable
work=$(mktemp -d)
trap 'rm -rf "$work" "$peaks"' EXIT

# The key common in the paths of the generated disks and rare in names.
common=Users

# tabled LINES: the hard link of the index of LINES lines that has a table,
# made anew (a link changes the file's change time, so the table follows
# it); prints the link's path, and the table's size and build time on
# standard error.
tabled() {
  f=$(index "$1")
  [ "$(stat -c %d:%i "$f")" = "$(stat -c %d:%i "$f.t" 2>/dev/null)" ] || ln -f "$f" "$f.t"
  cp "$f.keys" "$f.t.keys"
  "$maketable" "$f.t" >&2
  echo "$f.t"
}

# plocate_db FILE: a plocate database of FILE's paths, slashes for
# backslashes, cached beside it.
plocate_db() {
  if [ ! -f "$1.plocate" ] || [ -n "$(find "$1" -newer "$1.plocate")" ]; then
    tr -d '\r' <"$1" | tr '\\' '/' >"$work/paths"
    plocate-build -p -l no "$work/paths" "$1.plocate.tmp" && mv "$1.plocate.tmp" "$1.plocate"
    rm -f "$work/paths"
  fi
  echo "$1.plocate"
}

# row CPUS LABEL TABLED LINEAR DB KEY TARGET: one line; TARGET is the most
# the table's time may be of plocate's.
row() {
  cpus=$1 label=$2 t=$3 l=$4 db=$5 k=$6 target=$7
  set -- "$turns" "$runs" "$build/zfncmp" "$t" "$k" ::: "$build/zfncmp" "$l" "$k" ::: \
    plocate -d "$db" -c -i "$k"
  [ "$cpus" = all ] || set -- taskset -c 0,1 "$@"
  "$@" | awk -v label="$label" -v cpus="$cpus" -v target="$target" '{
      r = $1 / $5
      printf "%-26s %4s %8.2f %8.2f %8.2f %7.2f %6.2f %8d  %s\n", label, cpus, $1, $3, $5, $1 / $3, r,
        $2, (r <= target ? "ok" : "MISSED") " (<= " target ")" }'
}

echo
echo "Through the table of names, medians of $runs runs in turns: table ms, the same index read"
echo "whole ms (today's lookup), plocate -c -i ms, table/whole, table/plocate, peak KiB of the"
echo "lookup through the table."
for lines in 1000000 5000000 20000000; do
  t=$(tabled $lines)
  l=$(index $lines)
  db=$(plocate_db "$l")
  printf '%-26s %4s %8s %8s %8s %7s %6s %8s\n' "index / key" cpus table whole plocate /whole \
    /ploc "peak KiB"
  for what in none one many; do
    check "$t" "$what"
    k=$(key "$l" "$what")
    row all "$lines $what ($(matches "$l" "$what"))" "$t" "$l" "$db" "$k" 0.5
    row 2 "" "$t" "$l" "$db" "$k" 1
  done
  row all "$lines $common (in paths)" "$t" "$l" "$db" "$common" 0.1
  row 2 "" "$t" "$l" "$db" "$common" 0.1
done

echo
echo "The first page of a one-letter key against a lookup with no match, through the table:"
echo "ms and peak KiB each (target: at most 2x, and 64 MiB at 5 million lines)."
for lines in 1000000 5000000 20000000; do
  t=$(index $lines).t
  for cpus in all 2; do
    set -- "$turns" "$runs" "$build/zfncmp" "$t" "$(key "$(index $lines)" none)" ::: \
      "$tablebench" page "$t" e
    [ "$cpus" = all ] || set -- taskset -c 0,1 "$@"
    "$@" | awk -v l="$lines" -v c="$cpus" '{ r = $3 / $1
      printf "  %-9s %4s no match %6.2f ms %6d KiB, first page %6.2f ms %6d KiB: %.2fx %s\n",
        l, c, $1, $2, $3, $4, r, (r <= 2 && (l != 5000000 || $4 <= 65536) ? "ok" : "MISSED") }'
  done
done

echo
echo "Completion from the table on 1 million lines, each word (target: at most 5 ms):"
t=$(index 1000000).t
for w in "" s src Users nightly zz; do
  "$turns" "$runs" "$tablebench" complete "$t" "$w" | awk -v w="$w" -v n="$("$tablebench" complete "$t" "$w" | wc -l)" \
    '{ printf "  %-9s %6d names %6.2f ms %6d KiB %s\n", "\"" w "\"", n, $1, $2, ($1 <= 5 ? "ok" : "MISSED") }'
done

echo
echo "The learner through the table: whether a directory is indexed, and the addition of a new"
echo "one (appended, the table kept true), on a copy of the index (target: at most 2 ms each,"
echo "memory flat):"
for lines in 1000000 20000000; do
  cp "$(index $lines)" "$work/index"
  "$maketable" "$work/index" >/dev/null
  line=$(sed -n 1000p "$work/index" | tr -d '\r')
  "$turns" "$runs" "$tablebench" holds "$work/index" "$line" ::: \
    "$tablebench" learn "$work/index" 'C:\learned' | awk -v l="$lines" '{
      printf "  %-9s indexed %5.2f ms %6d KiB, added %5.2f ms %6d KiB %s\n", l, $1, $2, $3, $4,
        ($1 <= 2 && $3 <= 2 ? "ok" : "MISSED") }'
  "$tablebench" holds "$work/index" "$line" || { echo "$0: the learner misses $line" >&2; exit 1; }
  rm -f "$work/index" "$work/index.names"
done

echo
printf 'A single line of 100 MiB, read whole: '
printf 'C:\\' >"$work/long"
head -c 104857600 /dev/zero | tr '\0' A >>"$work/long"
echo >>"$work/long"
"$turns" "$runs" "$build/zfncmp" "$work/long" xyzzy | awk '{
  printf "%.2f ms, %d KiB at the peak %s\n", $1, $2, ($2 <= 40960 ? "ok (<= 40 MiB)" : "MISSED") }'
rm -f "$work/long"

echo
echo "Indexes: $data/index-LINES-$seed (keys and figures in the .keys files beside them)."
