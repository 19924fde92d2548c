#!/usr/bin/env bash
# Runs the built zfncmp piped, in every call form that shows no chooser, and
# checks standard output, standard error and the exit status byte for byte.
set -u
zfncmp=${1:?usage: lookup_test.sh path/to/zfncmp}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf 'C:\\OS2\\SYSTEM\r\nC:\\OS2\\SYS\nE:\\ONLY\\UNIQ\nc:\\os2\\mysys\\dll\nD:\\Data\\Proj \xe4\n' >"$work/index"
: >"$work/empty"
mkdir "$work/dir"

# shellcheck source-path=SCRIPTDIR source=tally.sh
. "$(dirname -- "${BASH_SOURCE[0]}")/tally.sh"

# check LABEL EXPECTED_STATUS EXPECTED_STDOUT EXPECTED_STDERR -- ARGS...
check() {
  local label=$1 status=$2 out=$3 err=$4
  shift 5
  "$zfncmp" "$@" >"$work/out" 2>"$work/err" </dev/null
  local got=$?
  if [[ $got == "$status" ]] && cmp -s "$work/out" <(printf '%b' "$out") &&
     cmp -s "$work/err" <(printf '%b' "$err"); then
    pass
  else
    fail "$(printf '%s: status %s (want %s)\n  stdout: %q\n  stderr: %q' "$label" "$got" "$status" \
      "$(cat "$work/out")" "$(cat "$work/err")")"
  fi
}

check "no arguments" 0 "" "" --
check "three arguments" 0 "" "" -- "$work/index" SYS extra
check "capitalised copyright is no call" 0 "" "" -- Copyright
check "other single argument" 0 "" "" -- "$work/index"
check "one match" 1 "" 'E:\\ONLY\\UNIQ' -- "$work/index" uniq
check "full path argument gives the same key" 1 "" 'C:\\OS2\\SYSTEM' -- "$work/index" $'X:\\y\\system'
check "lower-case path kept" 1 "" 'c:\\os2\\mysys\\dll' -- "$work/index" dll
check "high bytes and blanks kept" 1 "" 'D:\\Data\\Proj \xe4' -- "$work/index" $'j \xe4'
check "no match" 1 "No directories...\n" "" -- "$work/index" nothing
check "empty index" 1 "No directories...\n" "" -- "$work/empty" SYS
check "missing index" 0 "" "" -- "$work/missing" SYS
check "directory as index" 0 "" "" -- "$work/dir" SYS
check "device as index" 0 "" "" -- /dev/null SYS
# A file whose reading fails (here with EIO at once): nothing is delivered,
# not even "No directories...", as the index could not be read whole.
check "read error" 1 "" "" -- /proc/self/mem SYS
check "key longer than any line" 1 "No directories...\n" "" -- "$work/index" "$(printf 'K%.0s' {1..5000})"

"$zfncmp" copyright >"$work/out" 2>"$work/err"
status=$?
if [[ $status == 0 && ! -s $work/err ]] &&
   head -1 "$work/out" | grep -q '^Zuvanto Folder Navigator v2.21 for OS/2 2.x' &&
   grep -qxF '       zfn /clear....to remove the ZFN entries of OS2.INI' "$work/out" &&
   sed -n 8p "$work/out" | grep -qx ''; then
  pass
else
  fail "copyright banner: status $status"
fi

if [[ -r /dev/full ]]; then
  # A result that cannot be written must not crash or hang.
  "$zfncmp" "$work/index" uniq 2>/dev/full >/dev/null
  expect "a result that cannot be written" [ $? == 1 ]
fi

finish
