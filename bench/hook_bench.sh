#!/usr/bin/env bash
# Times what the learning hook of the zfn function adds to each prompt, in
# bash, zsh and fish, on a copy of the generated index of 1 million lines
# whose last scan began an hour ago, and prints the medians:
# - the common cases, no fork (target: at most 1 ms a prompt): a prompt in
#   the same directory; after a cd to a directory looked at before in this
#   shell, one not modified since the scan and one modified since (the hook
#   asks once for each directory new to the shell, whatever its times, as
#   times cannot tell a moved or restored tree);
# - the cases that ask zfn --learn: a directory new to the shell that the
#   index already holds (the learner reads the whole index), and a new
#   directory, which joins the index.
# Each case runs a loop of prompts with the hook and the same loop with an
# empty function in its place, in turns, ROUNDS times (default 11); the cost
# is the difference per prompt.
#
# usage: bench/hook_bench.sh BUILD_DIR [ROUNDS]
# BUILD_DIR is configured (Release unless it says otherwise), built and
# installed into a temporary prefix; the index is cached in bench/data, as
# bench/run.sh caches it.
set -euo pipefail

(($# >= 1 && $# <= 2)) || {
  echo "usage: $0 BUILD_DIR [ROUNDS]" >&2
  exit 2
}
build=$1
rounds=${2:-11}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=frontend_lib.sh
. "$here/frontend_lib.sh"

installed "$build"

cached=$(cached_index "$build/bench/genindex" 1000000)

# The scan began an hour ago; old1 and old2 were there before it, in a
# folder that was too; known1 and known2 were modified since, and the index
# holds them at its end.
root=$work/root
index=$work/index
mkdir -p "$root"/{still/old1,still/old2,known1,known2}
touch -d '-2 hours' "$root"/still/old1 "$root"/still/old2 "$root"/still
{ cat "$cached" && printf '%s\n' "${root//\//\\}\\known1" "${root//\//\\}\\known2"; } >"$index"
touch -d '-1 hour' "$index.tree"

# The cases: a name, the prompts in a loop, and what the loop does.
cheap=2000 costly=20
# loop.sh PREFIX INDEX ROOT ROUNDS CHEAP COSTLY: for each round and case,
# prints "case hook|none milliseconds prompts".
cat >"$work/loop.sh" <<'EOF'
. "$1/share/zfn/zfn.sh"
export ZFN_INDEX=$2 ZFN_ROOTS=$3
root=$3 rounds=$4 cheap=$5 costly=$6 sh=bash
[ -z "${ZSH_VERSION-}" ] || sh=zsh
__zfn_none() { :; }
# run CASE HOOK ROUND
run() {
  local c=$1 hook=$2 n=0 i t0 t1
  case $c in
    seen) builtin cd "$root/known1" && __zfn_learn_hook && builtin cd "$root/known2" && __zfn_learn_hook ;;
    new) mkdir "$root/new.$sh.$hook.$3" && (cd "$root/new.$sh.$hook.$3" && mkdir $(seq "$costly")) ;;
  esac
  builtin cd "$root/still/old1" && __zfn_learn_hook
  t0=$EPOCHREALTIME
  case $c in
    same) for ((i = 0; i < cheap; i++)); do $hook; done; n=$cheap ;;
    old)
      for ((i = 0; i < cheap / 2; i++)); do
        builtin cd "$root/still/old2"; $hook; builtin cd "$root/still/old1"; $hook
      done
      n=$cheap
      ;;
    seen)
      for ((i = 0; i < cheap / 2; i++)); do
        builtin cd "$root/known1"; $hook; builtin cd "$root/known2"; $hook
      done
      n=$cheap
      ;;
    maybe)
      for ((i = 0; i < costly; i++)); do
        builtin cd "$root/known1"; __zfn_learnt=(); __zfn_learn_pwd=; $hook
      done
      n=$costly
      ;;
    new)
      for ((i = 1; i <= costly; i++)); do
        builtin cd "$root/new.$sh.$hook.$3/$i"; $hook
      done
      n=$costly
      ;;
  esac
  t1=$EPOCHREALTIME
  echo "$c $hook $t0 $t1 $n"
}
for ((r = 0; r < rounds; r++)); do
  for c in same old seen maybe new; do
    run "$c" __zfn_learn_hook "$r"
    run "$c" __zfn_none "$r"
  done
done
EOF
# fish: the prompt's event, and date for the clock, whose cost falls on both
# loops alike.
cat >"$work/loop.fish" <<'EOF'
source $argv[1]/share/zfn/zfn.fish
set -gx ZFN_INDEX $argv[2]
set -gx ZFN_ROOTS $argv[3]
set -l root $argv[3]
set -l cheap $argv[5]
set -l costly $argv[6]
function __zfn_none
end
function run -a c hook r -V root -V cheap -V costly
    set -l n 0
    set -l half (seq (math $cheap / 2))
    set -l few (seq $costly)
    switch $c
        case seen
            cd $root/known1; and __zfn_learn_hook; and cd $root/known2; and __zfn_learn_hook
        case new
            mkdir $root/new.fish.$hook.$r; and mkdir $root/new.fish.$hook.$r/$few
    end
    cd $root/still/old1; and __zfn_learn_hook
    set -l t0 (date +%s%N)
    switch $c
        case same
            for i in $half $half
                if test $hook = __zfn_none; __zfn_none; else; emit fish_prompt; end
            end
            set n $cheap
        case old seen
            set -l a $root/still/old1 $root/still/old2
            test $c = seen; and set a $root/known1 $root/known2
            for i in $half
                cd $a[2]
                if test $hook = __zfn_none; __zfn_none; else; emit fish_prompt; end
                cd $a[1]
                if test $hook = __zfn_none; __zfn_none; else; emit fish_prompt; end
            end
            set n $cheap
        case maybe
            for i in $few
                cd $root/known1
                set -g __zfn_learnt
                set -g __zfn_learn_pwd
                if test $hook = __zfn_none; __zfn_none; else; emit fish_prompt; end
            end
            set n $costly
        case new
            for i in $few
                cd $root/new.fish.$hook.$r/$i
                if test $hook = __zfn_none; __zfn_none; else; emit fish_prompt; end
            end
            set n $costly
    end
    set -l t1 (date +%s%N)
    echo $c $hook $t0 $t1 $n
end
for r in (seq $argv[4])
    for c in same old seen maybe new
        run $c __zfn_learn_hook $r
        run $c __zfn_none $r
    end
end
EOF

# cost FILE CASE: the median over the rounds of the hook's cost a prompt, in
# ms: each round's loop with the hook less the one without, per prompt.
cost() {
  awk -v c="$2" '$1 == c { t = ($4 - $3) * ($3 ~ /\./ ? 1000 : 1e-6)
      if ($2 == "__zfn_none") none[++m] = t / $5; else hook[++k] = t / $5 }
    END { for (i = 1; i <= k; i++) print hook[i] - none[i] }' "$1" |
    sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", v[int((NR + 1) / 2)] }'
}
ms() { awk -v t="$1" 'BEGIN { printf "%8.3f ms", t }'; }

for sh in bash zsh fish; do
  command -v "$sh" >/dev/null || continue
  case $sh in
    bash) bash "$work/loop.sh" "$prefix" "$index" "$root" "$rounds" "$cheap" "$costly" ;;
    zsh) zsh -f -c 'zmodload zsh/datetime && . "$0" "$@"' "$work/loop.sh" "$prefix" "$index" "$root" "$rounds" "$cheap" "$costly" ;;
    fish) fish --no-config "$work/loop.fish" "$prefix" "$index" "$root" "$rounds" "$cheap" "$costly" ;;
  esac </dev/null >"$work/$sh"
done

echo "index: a copy of $cached (1,000,000 lines), its scan begun an hour ago; $rounds rounds, medians"
echo "what the hook adds to a prompt, in ms:"
printf '%-52s' ''
for sh in bash zsh fish; do printf '%12s' "$sh"; done
echo
row() {
  local sh
  printf '%-52s' "$1"
  for sh in bash zsh fish; do
    if [[ -s $work/$sh ]]; then printf '%s' "$(ms "$(cost "$work/$sh" "$2")")"; else printf '%12s' -; fi
  done
  echo
}
row "the same directory (target at most 1 ms)" same
row "a cd, looked at before, old (at most 1 ms)" old
row "a cd, looked at before, modified since (at most 1 ms)" seen
row "a cd, new to the shell, in the index: zfn --learn" maybe
row "a cd to a new directory: zfn --learn adds it" new
echo "directories learned: $(grep -cF "${root//\//\\}\\new." "$index") of $((rounds * costly * 3))"
