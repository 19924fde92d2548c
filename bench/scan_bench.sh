#!/usr/bin/env bash
# The scan benchmark: times zfnscan over a tree of 100,000 directories side
# by side with find over the same tree, with a warm cache, and prints the
# medians. The scan should cost little more than find's walk.
#   bench/scan_bench.sh BUILD_DIR [RUNS]
set -eu
export LC_ALL=C
build=${1:?usage: scan_bench.sh BUILD_DIR [RUNS]}
runs=${2:-7}
scan=$build/frontend/zfnscan
[[ -x $scan ]] || {
  echo "no $scan: build first" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir "$tree"
# Ten thousand directories of a hundred leaves each, named like a source tree.
(cd "$tree" &&
  printf '%s\n' project{0..9}/src{0..9}/module_{0..9}{0..9}/{lib,test,doc,data,build,tmp,a..j}_{0..4} |
  head -n 100000 | xargs mkdir -p)
dirs=$(find "$tree" -type d | wc -l)

# median_ms COMMAND...: runs COMMAND $runs times and prints the median in ms.
median_ms() {
  local i t0 times=()
  "$@" >/dev/null 2>&1 # warms the cache
  for ((i = 0; i < runs; i++)); do
    t0=$EPOCHREALTIME
    "$@" >/dev/null 2>&1
    times+=("$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", (b - a) * 1000 }')")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}
find_walk() { find "$tree" -xdev -type d; }
find_file() { find "$tree" -xdev -type d >"$work/find.out"; }
zfn_scan() { ZFN_ROOTS=$tree ZFN_EXCLUDE= "$scan" "$work/index"; }

walk=$(median_ms find_walk)
file=$(median_ms find_file)
ours=$(median_ms zfn_scan)
lines=$(wc -l <"$work/index")

echo "scan of $dirs directories, median of $runs warm runs"
printf '  %-44s %8.1f ms\n' "find -xdev -type d >/dev/null" "$walk" \
  "find -xdev -type d >file" "$file" \
  "zfnscan (index written, synced, renamed)" "$ours"
printf '  zfnscan wrote %d lines; it costs %.2f times find to a file\n' "$lines" \
  "$(awk -v a="$ours" -v b="$file" 'BEGIN { print a / b }')"
