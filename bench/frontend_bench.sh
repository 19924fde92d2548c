#!/usr/bin/env bash
# Times Tab completion and narrowing on the generated index of 1 million
# lines against a plain zfncmp lookup on the same index, and prints the
# medians and the ratios:
# - zfn --complete, and the completion functions of bash and fish run
#   whole (zsh's needs a live line editor), against zfncmp for the same
#   word; the shell's own cost is the same completion over an empty index:
#   the shell, its parsing, the directories here and starting zfn (target:
#   completion <= lookup + that cost);
# - the narrowed jump, zfn --path KEY KEYWORD, which reads the index,
#   narrows it in memory and runs zfncmp's chooser over what is left (here
#   without a terminal, so where several are left the chooser says it has
#   none), against zfncmp over the whole index (target: <= 2 x).
#
# usage: bench/frontend_bench.sh BUILD_DIR [RUNS]
# BUILD_DIR is configured and built; the index is made as bench/run.sh makes
# it and cached in bench/data. The commands take turns, RUNS rounds
# (default 15), so that a drift of the machine falls on all of them alike.
set -eu

[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 BUILD_DIR [RUNS]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
# Without a terminal, a lookup of many candidates ends where the chooser
# would open: only the lookup is timed.
if [[ -z ${ZFN_BENCH_DETACHED-} ]]; then
  ZFN_BENCH_DETACHED=1 exec setsid -w "$here/frontend_bench.sh" "$@" </dev/null
fi
build=$(mkdir -p "$1" && cd "$1" && pwd)
runs=${2:-15}
# shellcheck source-path=SCRIPTDIR source=frontend_lib.sh
. "$here/frontend_lib.sh"
lines=1000000

# The completion files as installed; in bash, the program's path as a
# session knows it after its first Tab.
installed "$build"
# shellcheck disable=SC2034 # the timed commands name it
zfncmp=$prefix/bin/zfncmp
program=$prefix/bin/zfn
genindex=$build/bench/genindex
idx=$(cached_index "$genindex" "$lines")
none=$(planted_key "$idx" none) one=$(planted_key "$idx" one) many=$(planted_key "$idx" many)

mkdir "$work/empty"
cd "$work/empty"
: >"$work/empty.index"
# bash_complete WORD INDEX, fish_complete WORD INDEX: completes zfn WORD.
bash_complete() {
  ZFN_INDEX=$2 bash --norc --noprofile -c '. "$1"; _zfn_program=$2; COMP_LINE="zfn $3"; COMP_POINT=${#COMP_LINE}; _zfn zfn "$3" zfn' \
    _ "$work/prefix/share/bash-completion/completions/zfn" "$program" "$1"
}
fish_complete() {
  ZFN_INDEX=$2 fish --no-config -c 'source $argv[1]; complete -C"zfn $argv[2]"' \
    "$work/prefix/share/fish/vendor_completions.d/zfn.fish" "$1"
}
zfn_complete() { ZFN_INDEX=$idx "$program" --complete fish "$1" "$1"; }
narrowed() { ZFN_INDEX=$idx "$program" --path "$2" "$1"; }
candidates() { candidates_of "$idx" "$@"; }

# time_rows LABEL COMMAND... (each a quoted string): one row of medians, ms.
time_rows() {
  local label=$1 c i t0
  shift
  local -a cmds=("$@")
  for c in "${cmds[@]}"; do eval "$c" >/dev/null 2>&1 || true; done
  : >"$work/times"
  for ((i = 0; i < runs; i++)); do
    for c in "${!cmds[@]}"; do
      t0=$EPOCHREALTIME
      eval "${cmds[c]}" >/dev/null 2>&1 || true
      echo "$c $t0 $EPOCHREALTIME" >>"$work/times"
    done
  done
  printf '%-34s' "$label"
  for c in "${!cmds[@]}"; do
    awk -v c="$c" '$1 == c { print ($3 - $2) * 1000 }' "$work/times" | sort -n |
      awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf " %9.1f", m }'
  done
  echo
}

echo "Index of $lines lines ($(awk '$1 == "bytes" { printf "%.1f MB", $2 / 1e6 }' "$idx.keys")), warm page cache."
echo "Medians of $runs rounds, the commands of a row taking turns; ms, each run started from bash."
echo
echo "Completion: zfn --complete and the shells' completion against zfncmp for the same word."
echo "Shell columns: the whole completion in a new shell; \"0\" the same over an empty index."
printf '%-34s %9s %9s %9s %9s %9s %9s\n' "word (names)" zfncmp complete bash "bash 0" fish "fish 0"
for w in s src "${many:0:3}" "$one" "$none"; do
  row=$(time_rows "$w ($(zfn_complete "$w" | wc -l))" "\"\$zfncmp\" \"\$idx\" '$w'" \
    "zfn_complete '$w'" "bash_complete '$w' \"\$idx\"" \
    "bash_complete '$w' \"\$work/empty.index\"" "fish_complete '$w' \"\$idx\"" \
    "fish_complete '$w' \"\$work/empty.index\"")
  echo "$row" | awk '{
    lookup = $(NF-5); complete = $(NF-4)
    bash = $(NF-3) - $(NF-2); fish = $(NF-1) - $NF
    printf "%s   complete/lookup %.2f, bash %.2f, fish %.2f (without the shell: target <= 1)\n", $0,
      complete / lookup, bash / lookup, fish / lookup }'
done
echo
echo "Narrowing: zfn --path KEY KEYWORD against zfncmp over the whole index."
printf '%-34s %9s %9s\n' "key / keyword" zfncmp narrowed
for kk in "$many Videos" "src lodash" "$one Home" "$none Home"; do
  # shellcheck disable=SC2086 # a key and a keyword, split on purpose
  set -- $kk
  label="$1 / $2 ($(candidates "$1" | wc -l) -> $(candidates "$1" "$2" | wc -l))"
  row=$(time_rows "$label" "\"\$zfncmp\" \"\$idx\" '$1'" "narrowed '$1' '$2'")
  echo "$row" | awk '{ printf "%s   narrowed/lookup %.2f (target <= 2)\n", $0, $NF / $(NF-1) }'
done
