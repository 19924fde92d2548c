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
# It is stopped before it starts, then let run a few microseconds at a time
# until it ignores SIGTSTP; a SIGTSTP then must not stop it. Stopped, it
# would hold the hook's command substitution, and the prompt, for good.
# Without a fork each, as they run between steps of a few microseconds.
stopped() {
  local _pid _comm state
  read -r _pid _comm state _ 2>/dev/null <"/proc/$1/stat" && [[ $state == T ]]
}
# Whether the process is zfn and ignores SIGTSTP (signal 20, the mask's bit 19).
ignores_tstp() {
  local comm key value
  read -r comm 2>/dev/null <"/proc/$1/comm" && [[ $comm == zfn ]] || return 1
  while read -r key value; do
    [[ $key == SigIgn: ]] && (((16#$value >> 19) & 1)) && return 0
  done 2>/dev/null <"/proc/$1/status"
  return 1
}
# On a busy machine a step can be long enough for the learner to finish:
# it is then started again, a few times at most.
seen=
for _ in {1..5}; do
  bash -c 'kill -STOP $$ && exec "$0" --learn "$1"' "$zfn" "$tree/src" >/dev/null &
  learner=$!
  until stopped "$learner"; do sleep 0.01; done
  for _ in {1..100000}; do
    kill -CONT "$learner" 2>/dev/null && kill -STOP "$learner" 2>/dev/null || break
    until stopped "$learner" || ! kill -0 "$learner" 2>/dev/null; do :; done
    if ignores_tstp "$learner"; then
      seen=yes
      break
    fi
  done
  [[ -n $seen ]] && break
  # Let it end: a stopped process is never waited for.
  kill -CONT "$learner" 2>/dev/null
  wait "$learner" 2>/dev/null
done
expect "the learner ignores SIGTSTP while it runs" test -n "$seen"
if [[ -n $seen ]]; then
  kill -TSTP "$learner"
  kill -CONT "$learner"
  for _ in {1..200}; do
    kill -0 "$learner" 2>/dev/null && ! stopped "$learner" || break
    sleep 0.01
  done
  expect "a SIGTSTP does not stop it" eval '! stopped "$learner"'
  kill -KILL "$learner" 2>/dev/null
fi
wait "$learner" 2>/dev/null

finish
