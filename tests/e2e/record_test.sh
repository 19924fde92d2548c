#!/usr/bin/env bash
# The record of use through the installed zfn program, piped: what
# zfn --visits and zfn --learn hand the prompt hook, and when they hand
# nothing; and a learner that a Ctrl-Z cannot stop inside the hook.
# shellcheck source-path=SCRIPTDIR source=frontend_lib.sh
. "$(dirname -- "$0")/frontend_lib.sh"
make_tree
"$zfn" /scan 2>/dev/null || exit 1
visits=$index.visits

# --- what the hook is told
out=$("$zfn" --visits 2>&1)
expect "--visits names the log" test "$?:$out" = "0:$visits"
expect "the log is the user's alone" test "$(stat -c %a "$visits")" = 600
expect "the log's first line is no visit" eval '[[ $(head -n 1 "$visits") != /* ]]'
out=$(ZFN_RANK=name "$zfn" --visits 2>&1)
expect "by name, there is no record to keep" test "$?:$out" = "1:"
out=$(ZFN_INDEX=$work/none "$zfn" --visits 2>&1)
expect "without an index, none" test "$?:$out" = "1:"
expect "without an index, no log is made" test ! -e "$work/none.visits"
out=$(ZFN_RANK=name "$zfn" --learn "$tree/src" 2>&1)
expect "by name, the learner names no log" test -z "$out"

# --- a learner that a Ctrl-Z reaches while it runs
# Stopped, it would hold the hook's command substitution, and the prompt,
# for good: it ignores SIGTSTP before it takes the lock or reads a byte of
# the index. Traced, as stepping it by signals is at the mercy of the
# machine's load.
if command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null; then
  strace -qq -o "$work/calls" -e trace=rt_sigaction,flock,openat "$zfn" --learn "$tree/src" \
    >/dev/null 2>&1
  ignored=$(grep -n 'rt_sigaction(SIGTSTP, {sa_handler=SIG_IGN' "$work/calls" | head -n 1)
  first_use=$(grep -n -e 'flock(' -e "openat(.*\"$index\"" "$work/calls" | head -n 1)
  expect "the learner ignores SIGTSTP while it runs" test -n "$ignored"
  expect "it ignores it before it touches the index" \
    test -n "$first_use" -a "${ignored%%:*}" -lt "${first_use%%:*}"
else
  echo "skip: no strace here, the learner's SIGTSTP is not checked"
fi

finish
