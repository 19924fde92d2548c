#!/usr/bin/env bash
# The scan benchmark: on generated trees of 100,000 and 500,000 directories,
# zfn /scan's full scan, its rescan with nothing changed and its rescan after
# 1% of the directories were added or removed, side by side with find, bfs
# and fdfind over the same tree. The runs are interleaved round by round, so
# that a machine busy with other work slows every tool alike, and the
# medians are printed with each tool's peak memory and the ratios against
# the targets: the full scan no slower than the fastest walker, a rescan at
# most 0.25 (nothing changed) and 0.35 (1% changed) of the full scan.
#   bench/scan_bench.sh BUILD_DIR [RUNS] [SIZES]
# SIZES defaults to "100000 500000"; the trees take about 2.5 GB of disk
# for as long as the benchmark runs. With the lookup benchmark's genindex
# built, it also times zfn --learn on an index of a million lines.
set -eu
export LC_ALL=C
# shellcheck source-path=SCRIPTDIR source=frontend_lib.sh
. "$(dirname -- "$0")/frontend_lib.sh"
build=${1:?usage: scan_bench.sh BUILD_DIR [RUNS] [SIZES]}
runs=${2:-9}
sizes=${3:-100000 500000}
zfn=$build/zfn
[[ -x $zfn ]] || {
  echo "no $zfn: build first" >&2
  exit 1
}
for tool in find bfs fdfind /usr/bin/time; do
  command -v "$tool" >/dev/null || {
    echo "$tool is missing (Debian packages findutils, bfs, fd-find, time)" >&2
    exit 1
  }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# make_tree DIR N: N directories shaped like a shelf of source trees:
# projects of sources of modules, each module with forty leaves, in the order
# the shelf is enumerated, so that a smaller tree is a larger one's start.
make_tree() {
  mkdir -p "$1"
  (cd "$1" && awk -v n="$2" 'BEGIN {
    made = 1
    split("lib test doc data build tmp bin obj", leaf, " ")
    for (p = 0;; p++) for (s = 0; s < 10; s++) for (m = 0; m < 100; m++) {
      # mkdir -p makes the parents too: each new one counts, the root first.
      made += (s == 0 && m == 0) + (m == 0) + 1
      for (l = 1; l <= 8; l++) for (j = 0; j < 5; j++) {
        if (made++ >= n) exit
        printf "p%d/src%d/mod_%02d/%s_%d\n", p, s, m, leaf[l], j
      }
    }
  }' | xargs mkdir -p)
}

# changed DIR ROUND: adds a directory below 1% of DIR's directories in odd
# rounds and takes those away again in even rounds.
one_pct=$work/one_pct
change() {
  if (($2 % 2)); then
    sed 's|$|/added|' "$one_pct" | xargs mkdir
  else
    sed 's|$|/added|' "$one_pct" | xargs rmdir
  fi
}

# timed NAME COMMAND...: runs COMMAND once and appends its time in ms and its
# peak memory in kB to $work/NAME. A shell function runs as it is.
timed() {
  local name=$1
  shift
  local t0=$EPOCHREALTIME
  # A status other than 0 is an outcome here (--learn's "already there").
  if [[ $(type -t "$1") == function ]]; then
    "$@" >/dev/null 2>&1 || true
    echo 0 >"$work/rss"
  else
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1 || true
  fi
  local t1=$EPOCHREALTIME
  echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) * 1000 }') $(cat "$work/rss")" \
    >>"$work/$name"
}

# median NAME COLUMN: the median of a column of $work/NAME.
median() {
  awk -v c="$2" '{ print $c }' "$work/$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "$(nproc) processors; load average $(cut -d' ' -f1-3 /proc/loadavg)"
for n in $sizes; do
  tree=$work/tree$n
  make_tree "$tree" "$n"
  dirs=$(find "$tree" -type d | wc -l)
  find "$tree" -mindepth 2 -type d | awk 'NR % 100 == 0' >"$one_pct"
  # A directory changed within two seconds before a scan is read again by
  # the next one, as its time stamp could not tell a later change: a tree
  # made a moment ago would be read whole by the first rescan.
  sleep 3
  idx=$work/index$n
  scan=(env ZFN_ROOTS="$tree" ZFN_EXCLUDE='' ZFN_INDEX="$idx" "$zfn" /scan)
  rm -f "$work"/{full,same,pct,find,bfs,fd}
  for tool in "${scan[*]}" "find $tree -type d" "bfs $tree -type d" "fdfind -t d -H -I . $tree"; do
    $tool >/dev/null 2>&1 # warms the cache
  done
  for ((r = 1; r <= runs; r++)); do
    rm -f "$idx" "$idx.tree"
    timed full "${scan[@]}"
    timed same "${scan[@]}"
    change "$tree" "$r"
    timed pct "${scan[@]}"
    timed find find "$tree" -type d
    timed bfs bfs "$tree" -type d
    timed fd fdfind -t d -H -I . "$tree"
  done
  # Not yet taken back after an odd number of rounds.
  ((runs % 2)) && change "$tree" 0

  full=$(median full 1) same=$(median same 1) pct=$(median pct 1)
  fastest=$(printf '%s\n' "$(median find 1)" "$(median bfs 1)" "$(median fd 1)" | sort -n | head -1)
  echo
  echo "tree of $dirs directories, median of $runs interleaved runs, warm cache"
  printf '  %-46s %9s %10s\n' "" "ms" "peak kB"
  printf '  %-46s %9.1f %10d\n' \
    "zfn /scan, full (no index, no cache)" "$full" "$(median full 2)" \
    "zfn /scan again, nothing changed" "$same" "$(median same 2)" \
    "zfn /scan again, 1% of directories changed" "$pct" "$(median pct 2)" \
    "find -type d" "$(median find 1)" "$(median find 2)" \
    "bfs -type d" "$(median bfs 1)" "$(median bfs 2)" \
    "fdfind -t d -H -I" "$(median fd 1)" "$(median fd 2)"
  echo "  full scan / fastest walker:  $(ratio "$full" "$fastest")  (target at most 1)"
  echo "  nothing changed / full scan: $(ratio "$same" "$full")  (target at most 0.25)"
  echo "  1% changed / full scan:      $(ratio "$pct" "$full")  (target at most 0.35)"
  echo "$n $(median full 2) $(median same 2) $(median pct 2)" >>"$work/memory"
  rm -rf "$tree" "$idx" "$idx.tree"
done

# zfn --learn, as the shells' hook runs it, on the lookup benchmark's
# index of a million lines: a directory to add (the index put back before
# each run), one already there, and one it need not look up (excluded).
if [[ -x $build/bench/genindex ]]; then
  million=$(cached_index "$build/bench/genindex" 1000000)
  learn_root=$work/learn_root
  mkdir -p "$learn_root/new" "$learn_root/.git"
  rm -f "$work"/{added,there,excluded}
  learn() { ZFN_ROOTS=$learn_root ZFN_INDEX=$work/learn_index "$zfn" --learn "$1"; }
  for ((r = 1; r <= runs; r++)); do
    cp "$million" "$work/learn_index"
    timed added learn "$learn_root/new"
    timed there learn "$learn_root/new"
    timed excluded learn "$learn_root/.git"
  done
  echo
  echo "zfn --learn on an index of 1,000,000 lines ($(wc -c <"$million") bytes), median of $runs runs:"
  echo "  added $(median added 1) ms, already there $(median there 1) ms, excluded $(median excluded 1) ms"
fi

# Memory beyond what any scan needs, per directory: the growth of the peak
# from the smallest tree to the largest.
if (($(wc -l <"$work/memory") > 1)); then
  echo
  read -r n1 f1 s1 p1 < <(head -1 "$work/memory")
  read -r n2 f2 s2 p2 < <(tail -1 "$work/memory")
  per_dir() { awk -v a="$1" -v b="$2" -v n="$((n2 - n1))" 'BEGIN { printf "%.1f", (b - a) * 1024 / n }'; }
  echo "peak memory per directory beyond the first $n1 (from the smallest tree to the largest):"
  echo "  full $(per_dir "$f1" "$f2") bytes, nothing changed $(per_dir "$s1" "$s2") bytes, 1% changed $(per_dir "$p1" "$p2") bytes"
fi
