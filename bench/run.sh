#!/bin/sh
# Times zfncmp on generated indexes of 1 and 5 million lines against wc -l and
# grep, and prints the medians, the ratios and zfncmp's peak memory.
#
# usage: bench/run.sh BUILD_DIR [RUNS]
# BUILD_DIR is configured (Release unless it says otherwise) and built; the indexes are
# cached in bench/data and made again when the generator changes.
set -eu

[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 BUILD_DIR [RUNS]" >&2; exit 2; }
build=$1
runs=${2:-11}
here=$(cd "$(dirname "$0")" && pwd)
data=$here/data
seed=1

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
  if [ ! -f "$f" ] || [ ! -f "$f.keys" ] || [ "$genindex" -nt "$f.keys" ]; then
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

for lines in 100000 1000000 5000000; do
  f=$(index $lines)
  echo "Index of $lines lines, $(awk '$1 == "bytes" { printf "%.1f MB", $2 / 1e6 }' "$f.keys"):"
  sed -n 's/^# /  /p' "$f.keys"
done
echo
printf '%s\n' "Medians of $runs runs each, taken in turn, warm page cache; single-threaded zfncmp."
printf '%-22s %9s %9s %9s %8s %9s %9s  %s\n' "index / key" "zfncmp ms" "wc ms" "grep ms" \
  "zfn/wc" "zfn/grep" "peak KiB" "targets: zfn/wc <= 1.25, zfn/grep <= 0.5"
peaks=$(mktemp)
trap 'rm -f "$peaks"' EXIT
for lines in 100000 1000000 5000000; do
  f=$(index $lines)
  for what in none one many; do
    check "$f" "$what"
    k=$(key "$f" "$what")
    label="$lines $what ($(matches "$f" "$what"))"
    row=$("$lookupbench" "$zfncmp" "$f" "$k" "$label" "$runs")
    verdict=$(echo "$row" | awk '{ print ($(NF-2) <= 1.25 ? "ok" : "MISSED") " " ($(NF-1) <= 0.5 ? "ok" : "MISSED") }')
    [ $lines = 100000 ] && verdict="(memory reference)"
    printf '%s  %s\n' "$row" "$verdict"
    echo "$lines $what $(echo "$row" | awk '{ print $NF }')" >>"$peaks"
  done
done

echo
echo "Peak memory of zfncmp, KiB (target: a bigger index needs no more than 100000 lines, plus the candidates):"
awk '{ peak[$2, $1] = $3; keys[$2] = 1 }
  END {
    for (w in keys) {
      base = peak[w, 100000]
      printf "  %-5s 100000: %6d   1000000: %6d (%+d)   5000000: %6d (%+d)\n", w, base,
        peak[w, 1000000], peak[w, 1000000] - base, peak[w, 5000000], peak[w, 5000000] - base
    }
  }' "$peaks"
echo
echo "Indexes: $data/index-LINES-$seed (keys and figures in the .keys files beside them)."
