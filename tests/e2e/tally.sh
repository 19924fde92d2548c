# Counting of checks for the end-to-end scripts: each passes or fails by
# name, and finish prints the tally and fails when any check did.
# shellcheck shell=bash
passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  printf 'FAIL %s\n' "$*"
}
# expect LABEL COMMAND...: passes when COMMAND succeeds.
expect() {
  local label=$1
  shift
  if "$@"; then pass; else fail "$label"; fi
}
finish() {
  echo "$passed passed, $failed failed"
  [[ $failed == 0 ]]
}
