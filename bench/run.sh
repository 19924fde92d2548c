#!/bin/sh
# Times zfncmp on generated indexes of 1, 5 and 20 million lines against
# wc -l, grep and ripgrep, and prints the medians, the ratios, the threads
# used and zfncmp's peak memory; the 400-line sample and a 100,000-line index
# are timed too, as the small end and the memory reference, and a one-letter
# key on 100,000 and 1 million lines, whose candidates are nearly half the
# index.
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
for tool in wc grep rg; do
  command -v $tool >/dev/null || { echo "$0: $tool is missing (rg: apt-get install ripgrep)" >&2; exit 1; }
done

cmake -S "$here/.." -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target zfncmp genindex lookupbench >/dev/null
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
echo
echo "Indexes: $data/index-LINES-$seed (keys and figures in the .keys files beside them)."
