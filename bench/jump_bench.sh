#!/usr/bin/env bash
# Times a jump through the zfn function narrowed by a parent's name (zfn
# PARENT KEY) against a plain zfncmp lookup of the same key, on the generated
# index of 1 million lines, in bash and zsh, for a key that many paths hold
# (src) and one of 300 candidates; prints the medians and their ratios.
#
# usage: bench/jump_bench.sh BUILD_DIR [RUNS]
# BUILD_DIR is configured (Release unless it says otherwise), built and
# installed into a temporary prefix; the index is cached in bench/data, as
# bench/run.sh caches it.
set -euo pipefail

(($# >= 1 && $# <= 2)) || {
  echo "usage: $0 BUILD_DIR [RUNS]" >&2
  exit 2
}
build=$1
runs=${2:-21}
here=$(cd "$(dirname "$0")" && pwd)
data=$here/data
seed=1

cmake -S "$here/.." -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
query=$work/prefix/libexec/zfn/zfnquery

mkdir -p "$data"
index=$data/index-1000000-$seed
genindex=$build/bench/genindex
if [[ ! -f $index || ! -f $index.keys || $genindex -nt $index.keys ]]; then
  rm -f "$index.keys"
  "$genindex" 1000000 "$index.tmp" "$seed" >"$index.keys.tmp"
  mv "$index.tmp" "$index" && mv "$index.keys.tmp" "$index.keys"
fi
many=$(awk '$1 == "key" && $2 == "many" { print $3 }' "$index.keys")

# parent KEY: prints a parent's name that narrows the candidates of KEY to
# one: among the names found above exactly one of them, the first that
# zfnquery confirms (a name may also occur inside other names). Makes the
# directory it delivers: the generated paths (C:\...) are relative ones on
# Linux, made below a folder of the work area for the jump to land in.
parent() {
  local p up
  up=$(printf '%s' "$1" | tr '[:lower:]' '[:upper:]')
  while read -r p; do
    if [[ $("$query" narrow "$index" "$1" "$p" | wc -l) == 1 ]]; then
      mkdir -p "$work/root/$("$query" narrow "$index" "$1" "$p" | tr '\\' /)"
      printf '%s' "$p"
      return
    fi
  done < <(LC_ALL=C awk -F'\\' -v key="$up" '{ sub(/\r$/, "") } index(toupper($NF), key) {
      delete seen; for (i = 2; i < NF; i++) { c = tolower($i); if (!(c in seen)) { seen[c]; n[c]++ } } }
    END { for (c in n) if (n[c] == 1 && c ~ /^[a-z]+$/ && length(c) > 4) print c }' "$index" | sort | head -50)
  echo "no parent's name narrows $1 to one in $index" >&2
  return 1
}

# The loop runs in one shell, the function loaded once, the plain lookup and
# the narrowed jump interleaved; each run prints the clock before, between
# and after them. Without a terminal, a key of many candidates costs the
# lookup alone.
cat >"$work/loop.sh" <<'EOF'
. "$1/share/zfn/zfn.sh"
export ZFN_INDEX=$2
i=0
while [ "$i" -lt "$5" ]; do
  t0=$EPOCHREALTIME
  "$1/bin/zfncmp" "$2" "$3" >/dev/null 2>&1
  t1=$EPOCHREALTIME
  cd "$6" && zfn "$4" "$3" || exit 1
  t2=$EPOCHREALTIME
  [ "$PWD" != "$6" ] || exit 1
  echo "$t0 $t1 $t2"
  i=$((i + 1))
done
EOF

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ms() { awk -v t="$1" 'BEGIN { printf "%.1f ms", t }'; }

echo "index: $index (1,000,000 lines), $runs runs, medians"
echo "plain: zfncmp INDEX KEY, without a terminal; narrowed: zfn PARENT KEY, one match"
for key in src "$many"; do
  p=$(parent "$key")
  echo "key $key: $("$query" narrow "$index" "$key" | wc -l) candidates; parent $p"
  for sh in bash zsh; do
    command -v "$sh" >/dev/null || continue
    opts=()
    [[ $sh == zsh ]] && opts=(-f -c 'zmodload zsh/datetime && . "$0" "$@"')
    setsid -w "$sh" "${opts[@]}" "$work/loop.sh" "$work/prefix" "$index" "$key" "$p" "$runs" "$work/root" \
      </dev/null >"$work/$sh" || {
      echo "$sh: the narrowed jump did not land" >&2
      exit 1
    }
    plain=$(awk '{ print ($2 - $1) * 1000 }' "$work/$sh" | median)
    narrowed=$(awk '{ print ($3 - $2) * 1000 }' "$work/$sh" | median)
    printf '  %-5s plain %s  narrowed %s  ratio %s x (target at most 2 x)\n' "$sh" "$(ms "$plain")" \
      "$(ms "$narrowed")" "$(awk -v a="$narrowed" -v b="$plain" 'BEGIN { printf "%.2f", a / b }')"
  done
done
