#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one for a while:
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
# The targets are reader (the index reader against its reference) and
# chooser (the chooser on the in-memory screen); both by default, SECONDS
# each. ZFN_FUZZ_JOBS=N runs N fuzzing processes side by side (default 1).
# Inputs that find new paths stay in BUILD_DIR; an input that crashes, hangs
# or fails a target's checks is kept under fuzz/corpus/TARGET/ as a
# regression case, and the run fails.
set -euo pipefail

if (($# < 2)); then
  echo "usage: $0 BUILD_DIR SECONDS [reader] [chooser]" >&2
  exit 2
fi
build=$1
seconds=$2
shift 2
targets=("$@")
((${#targets[@]})) || targets=(reader chooser)
root=$(cd "$(dirname "$0")/.." && pwd)
for t in "${targets[@]}"; do
  case $t in
    reader | chooser) ;;
    *)
      echo "$0: no fuzz target \"$t\"" >&2
      exit 2
      ;;
  esac
done

mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZFN_FUZZ=ON >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" --target "${targets[@]/%/_fuzzer}" -j

jobs=${ZFN_FUZZ_JOBS:-1}
fork=()
((jobs > 1)) && fork=(-fork="$jobs")

# Every input allocates: recording the stack of each allocation, and keeping
# a large quarantine of freed memory, would cost a fifth of a run (the
# stack of an allocation shows again when the unit tests replay a kept
# input). ASAN_OPTIONS from the caller win.
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=0:quarantine_size_mb=16}

# fuzz TARGET MAX_LEN: runs TARGET_fuzzer for SECONDS; false when it failed.
fuzz() {
  local name=$1_fuzzer max_len=$2
  local seeds=$root/fuzz/corpus/$1 work=$build/fuzz-corpus/$1 log=$build/$1_fuzzer.log
  mkdir -p "$work"
  local start=$EPOCHREALTIME status=0
  "$build/fuzz/$name" "${fork[@]}" -max_total_time="$seconds" -max_len="$max_len" -timeout=20 \
    -print_final_stats=1 -artifact_prefix="$seeds/" "$work" "$seeds" >"$log" 2>&1 || status=$?
  local end=$EPOCHREALTIME
  # One process reports its final count; several report a running total.
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  [[ -n $runs ]] || runs=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$log" | tail -n 1)
  awk -v name="$name" -v runs="${runs:-0}" -v secs="$(awk "BEGIN { print $end - $start }")" \
    -v jobs="$jobs" -v corpus="$(ls "$work" | wc -l)" 'BEGIN {
      printf "%s: %d executions in %.1f s (%.0f per second) in %d process(es), corpus of %d inputs\n",
        name, runs, secs, runs / secs, jobs, corpus }'
  if ((status != 0)); then
    echo "$name failed (status $status); the input is kept in $seeds:" >&2
    grep -E 'differ:|check failed:|ERROR|SUMMARY|Test unit written' "$log" >&2 || tail -n 30 "$log" >&2
    return 1
  fi
}

failed=0
for t in "${targets[@]}"; do
  case $t in
    # Lines of 2999 bytes and more are the interesting ones: an input holds
    # one and the start of its next piece. Longer ones are in the seeds,
    # which the unit tests read whole, every way.
    reader) fuzz reader 4096 || failed=1 ;;
    # Long paths are made by repeating a few bytes: inputs stay short.
    chooser) fuzz chooser 4096 || failed=1 ;;
  esac
done
exit "$failed"
