#!/usr/bin/env bash
# Builds the index reader's fuzz target with clang and runs it for a while:
#   fuzz/run.sh BUILD_DIR SECONDS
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

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZFN_FUZZ=ON >"$build.configure.log" 2>&1 || { cat "$build.configure.log" >&2; exit 1; }
cmake --build "$build" --target reader_fuzzer -j

work=$build/fuzz-corpus/reader
mkdir -p "$work"
log=$build/reader_fuzzer.log
start=$EPOCHREALTIME
status=0
# Lines of 2999 bytes and more are the interesting ones: let inputs reach
# several pieces of them.
"$build/fuzz/reader_fuzzer" -max_total_time="$seconds" -max_len=16384 -timeout=20 \
  -print_final_stats=1 -artifact_prefix="$seeds/" "$work" "$seeds" >"$log" 2>&1 || status=$?
end=$EPOCHREALTIME

runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
printf 'reader_fuzzer: %s executions in %.1f s (%s per second), corpus of %s inputs\n' \
  "${runs:-?}" "$(awk "BEGIN { print $end - $start }")" "${rate:-?}" "$(ls "$work" | wc -l)"
if ((status != 0)); then
  echo "reader_fuzzer failed (status $status); the input is kept in $seeds:" >&2
  grep -E 'differ:|ERROR|SUMMARY|Test unit written' "$log" >&2 || tail -n 30 "$log" >&2
  exit 1
fi
