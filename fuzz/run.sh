#!/usr/bin/env bash
# Builds the index reader's fuzz target with clang and runs it for a while:
#   fuzz/run.sh BUILD_DIR SECONDS
# ZFN_FUZZ_JOBS=N runs N fuzzing processes side by side (default 1).
# Inputs that find new paths stay in BUILD_DIR; an input that crashes, hangs
# or makes the fast reader disagree with the reference is kept under
# fuzz/corpus/reader/ as a regression case, and the run fails.
set -euo pipefail

if (($# != 2)); then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
build=$1
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
seeds=$root/fuzz/corpus/reader

mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZFN_FUZZ=ON >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" --target reader_fuzzer -j

work=$build/fuzz-corpus/reader
mkdir -p "$work"
log=$build/reader_fuzzer.log
start=$EPOCHREALTIME
status=0
jobs=${ZFN_FUZZ_JOBS:-1}
fork=()
((jobs > 1)) && fork=(-fork="$jobs")
# Lines of 2999 bytes and more are the interesting ones: let inputs reach
# several pieces of them.
"$build/fuzz/reader_fuzzer" "${fork[@]}" -max_total_time="$seconds" -max_len=16384 -timeout=20 \
  -print_final_stats=1 -artifact_prefix="$seeds/" "$work" "$seeds" >"$log" 2>&1 || status=$?
end=$EPOCHREALTIME

# One process reports its final count; several report a running total.
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
[[ -n $runs ]] || runs=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$log" | tail -n 1)
awk -v runs="${runs:-0}" -v secs="$(awk "BEGIN { print $end - $start }")" -v jobs="$jobs" \
  -v corpus="$(ls "$work" | wc -l)" 'BEGIN {
    printf "reader_fuzzer: %d executions in %.1f s (%.0f per second) in %d process(es), corpus of %d inputs\n",
      runs, secs, runs / secs, jobs, corpus }'
if ((status != 0)); then
  echo "reader_fuzzer failed (status $status); the input is kept in $seeds:" >&2
  grep -E 'differ:|ERROR|SUMMARY|Test unit written' "$log" >&2 || tail -n 30 "$log" >&2
  exit 1
fi
