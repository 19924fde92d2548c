#!/usr/bin/env bash
# Times the zfn function on the generated index of 1 million lines and
# prints the medians and their ratios:
# - the jump in a loaded shell (function, lookup, cd) for a key with one
#   match against zfncmp alone on that key, in bash, zsh and fish (target:
#   at most 1.5 x);
# - a jump narrowed by a parent's name (zfn PARENT KEY) against zfncmp on the
#   key alone, in bash and zsh, for a key that many paths hold (src) and one
#   of 300 candidates (target: at most 2 x);
# - loading the functions (zfn.sh or zfn.fish, with their completion) beside
#   loading zoxide's (eval "$(zoxide init SHELL)"), each less a shell that
#   loads nothing, with hyperfine (target: no slower than zoxide).
#
# usage: bench/jump_bench.sh BUILD_DIR [RUNS]
# RUNS defaults to 61: the shells' cost is a few milliseconds, and the
# median of fewer runs swings by as much.
# BUILD_DIR is configured (Release unless it says otherwise), built and
# installed into a temporary prefix; the index is cached in bench/data, as
# bench/run.sh caches it, and the jumps read a copy of it.
set -euo pipefail

(($# >= 1 && $# <= 2)) || {
  echo "usage: $0 BUILD_DIR [RUNS]" >&2
  exit 2
}
build=$1
runs=${2:-61}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=frontend_lib.sh
. "$here/frontend_lib.sh"

installed "$build"

cached=$(cached_index "$build/bench/genindex" 1000000)
# A jump that found its directory gone would take its line out.
index=$work/index
cp "$cached" "$index"
one=$(planted_key "$cached" one) many=$(planted_key "$cached" many)

# The generated paths (C:\...) are relative ones on Linux: made below a
# folder of the work area, for the jumps to land in.
root=$work/root
land() { mkdir -p "$root/$(printf '%s' "$1" | tr '\\' /)"; }
land "$("$prefix/bin/zfncmp" "$index" "$one" 2>&1 >/dev/null)"

narrowed() { candidates_of "$index" "$@"; }

# parent KEY: prints a parent's name that narrows the candidates of KEY to
# one: among the names found above exactly one of them, the first that
# holds exactly one (a name may also occur inside other names), and makes
# the directory it delivers.
parent() {
  local p up
  up=$(printf '%s' "$1" | tr '[:lower:]' '[:upper:]')
  while read -r p; do
    if [[ $(narrowed "$1" "$p" | wc -l) == 1 ]]; then
      land "$(narrowed "$1" "$p")"
      printf '%s' "$p"
      return
    fi
  done < <(LC_ALL=C awk -F'\\' -v key="$up" '{ sub(/\r$/, "") } index(toupper($NF), key) {
      delete seen; for (i = 2; i < NF; i++) { c = tolower($i); if (!(c in seen)) { seen[c]; n[c]++ } } }
    END { for (c in n) if (n[c] == 1 && c ~ /^[a-z]+$/ && length(c) > 4) print c }' "$index" | sort | head -50)
  echo "no parent's name narrows $1 to one in $index" >&2
  return 1
}

# Each loop runs in one shell, the function loaded once, zfncmp alone and
# the jump interleaved; each run prints the clock before, between and after
# them. Without a terminal, a key of many candidates costs the lookup alone.
# loop.sh PREFIX INDEX ROOT RUNS [WORD...] KEY
cat >"$work/loop.sh" <<'EOF'
. "$1/share/zfn/zfn.sh"
prefix=$1 root=$3 runs=$4
export ZFN_INDEX=$2
shift 4
eval "key=\${$#}"
i=0
while [ "$i" -lt "$runs" ]; do
  builtin cd "$root" || exit 1
  t0=$EPOCHREALTIME
  "$prefix/bin/zfncmp" "$ZFN_INDEX" "$key" >/dev/null 2>&1
  t1=$EPOCHREALTIME
  zfn "$@" || exit 1
  t2=$EPOCHREALTIME
  [ "$PWD" != "$root" ] || exit 1
  echo "$t0 $t1 $t2"
  i=$((i + 1))
done
EOF
# fish has no clock of its own: its time keyword reports each run on the
# standard error of fish, after a line that says which.
cat >"$work/loop.fish" <<'EOF'
source $argv[1]/share/zfn/zfn.fish
set -gx ZFN_INDEX $argv[2]
set -l root $argv[3]
for i in (seq $argv[4])
    cd $root; or exit 1
    echo @plain >&2
    time command $argv[1]/bin/zfncmp $ZFN_INDEX $argv[-1] >/dev/null 2>&1
    echo @jump >&2
    time zfn $argv[5..]; or exit 1
    test $PWD != $root; or exit 1
end
EOF
# ms_of_fish FILE WHICH: the times that fish reported for WHICH, in ms.
ms_of_fish() {
  awk -v which="@$2" '/^@/ { at = $1 } $1 == "Executed" && at == which { v = $3; u = $4
    print (u == "micros" ? v / 1000 : u == "millis" ? v : u == "secs" ? v * 1000 : v * 60000) }' "$1"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ms() { awk -v t="$1" 'BEGIN { printf "%.2f ms", t }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# jump SHELL WORD...: the medians of zfncmp alone on the last word and of
# the jump, in ms, on one line.
jump() {
  local sh=$1 out=$work/times
  shift
  if [[ $sh == fish ]]; then
    if ! setsid -w fish --no-config "$work/loop.fish" "$prefix" "$index" "$root" "$runs" "$@" </dev/null 2>"$out"; then
      grep -v '^@' "$out" | tail -5 >&2
      return 1
    fi
    echo "$(ms_of_fish "$out" plain | median) $(ms_of_fish "$out" jump | median)"
    return
  fi
  case $sh in
    zsh) setsid -w zsh -f -c 'zmodload zsh/datetime && . "$0" "$@"' "$work/loop.sh" "$prefix" "$index" "$root" "$runs" "$@" ;;
    bash) setsid -w bash "$work/loop.sh" "$prefix" "$index" "$root" "$runs" "$@" ;;
  esac </dev/null >"$out" || return 1
  echo "$(awk '{ print ($2 - $1) * 1000 }' "$out" | median) $(awk '{ print ($3 - $2) * 1000 }' "$out" | median)"
}

echo "index: $cached (1,000,000 lines), a copy; $runs runs each, medians"
echo "zfncmp: zfncmp INDEX KEY alone, without a terminal"
echo
echo "the jump, zfn KEY: key $one, one match (target at most 1.5 x zfncmp)"
for sh in bash zsh fish; do
  command -v "$sh" >/dev/null || continue
  read -r plain jumped < <(jump "$sh" "$one") || {
    echo "$sh: the jump did not land" >&2
    exit 1
  }
  printf '  %-5s zfncmp %s  jump %s  ratio %s x\n' "$sh" "$(ms "$plain")" "$(ms "$jumped")" "$(ratio "$jumped" "$plain")"
done

echo
echo "the narrowed jump, zfn PARENT KEY, one match (target at most 2 x zfncmp on KEY)"
for key in src "$many"; do
  p=$(parent "$key")
  echo "  key $key: $(narrowed "$key" | wc -l) candidates; parent $p"
  for sh in bash zsh; do
    command -v "$sh" >/dev/null || continue
    read -r plain narrowed < <(jump "$sh" "$p" "$key") || {
      echo "$sh: the narrowed jump did not land" >&2
      exit 1
    }
    printf '    %-5s zfncmp %s  narrowed %s  ratio %s x\n' "$sh" "$(ms "$plain")" "$(ms "$narrowed")" \
      "$(ratio "$narrowed" "$plain")"
  done
done

echo
echo "loading the functions beside zoxide's, with hyperfine; each less the shell alone (target: no slower)"
command -v hyperfine >/dev/null || {
  echo "  hyperfine is not installed" >&2
  exit 1
}
command -v zoxide >/dev/null || echo "  zoxide is not installed: its column stays empty"
for sh in bash zsh fish; do
  command -v "$sh" >/dev/null || continue
  case $sh in
    bash) cmd=(bash --norc --noprofile -c) load=". $prefix/share/zfn/zfn.sh" zo='eval "$(zoxide init bash)"' ;;
    zsh) cmd=(zsh -f -c) load=". $prefix/share/zfn/zfn.sh" zo='eval "$(zoxide init zsh)"' ;;
    fish) cmd=(fish --no-config -c) load="source $prefix/share/zfn/zfn.fish" zo='zoxide init fish | source' ;;
  esac
  q() { printf '%q ' "${cmd[@]}" "$1"; }
  args=("$(q :)" "$(q "$load")")
  command -v zoxide >/dev/null && args+=("$(q "$zo")")
  hyperfine -N -w 5 -r "$((runs * 3))" --export-csv "$work/load.csv" "${args[@]}" >/dev/null 2>&1
  # The medians, in ms, in the order given.
  mapfile -t med < <(awk -F, 'NR > 1 { printf "%.3f\n", $4 * 1000 }' "$work/load.csv")
  line=$(printf '  %-5s shell %s  zfn +%s' "$sh" "$(ms "${med[0]}")" "$(ms "$(awk -v a="${med[1]}" -v b="${med[0]}" 'BEGIN { print a - b }')")")
  if ((${#med[@]} > 2)); then
    line+=$(printf '  zoxide +%s  ratio %s x' "$(ms "$(awk -v a="${med[2]}" -v b="${med[0]}" 'BEGIN { print a - b }')")" \
      "$(awk -v a="${med[1]}" -v b="${med[2]}" -v e="${med[0]}" 'BEGIN { printf "%.2f", (a - e) / (b - e) }')")
  fi
  echo "$line"
done
