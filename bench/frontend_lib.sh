# shellcheck shell=bash
# frontend_lib.sh: what the front end's benchmarks share. Sourced.

# installed BUILD: configures BUILD (Release unless it says otherwise),
# builds everything, and installs it into a prefix in a new work folder that
# goes on exit; sets work and prefix.
installed() {
  cmake -S "$(dirname -- "${BASH_SOURCE[0]}")/.." -B "$1" >/dev/null
  cmake --build "$1" -j"$(nproc)" >/dev/null
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  work=$(cd "$work" && pwd -P)
  prefix=$work/prefix
  cmake --install "$1" --prefix "$prefix" >/dev/null
}

# cached_index GENINDEX LINES: the seeded index of LINES lines, made by
# GENINDEX into bench/data unless a current one is there (bench/run.sh
# caches its indexes the same way); prints its path. Its keys of known
# outcome are in the file of that name and ".keys".
cached_index() {
  local genindex=$1 lines=$2 seed=1
  local f
  f=$(dirname -- "${BASH_SOURCE[0]}")/data/index-$lines-$seed
  mkdir -p "${f%/*}"
  if [[ ! -f $f || ! -f $f.keys || $genindex -nt $f.keys ]]; then
    rm -f "$f.keys"
    "$genindex" "$lines" "$f.tmp" "$seed" >"$f.keys.tmp"
    mv "$f.tmp" "$f" && mv "$f.keys.tmp" "$f.keys"
  fi
  printf '%s\n' "$(cd "${f%/*}" && pwd)/${f##*/}"
}

# planted_key INDEX WHAT: the key that cached_index planted in INDEX for the
# outcome WHAT (none, one, many).
planted_key() { awk -v w="$2" '$1 == "key" && $2 == w { print $3 }' "$1.keys"; }

# candidates_of INDEX KEY [NAME]: the candidates of KEY in INDEX whose path
# above the last name holds NAME, a-z folded as the jump folds them, one a
# line.
candidates_of() {
  LC_ALL=C awk -F'\\' -v key="$(printf '%s' "$2" | tr '[:lower:]' '[:upper:]')" \
    -v name="$(printf '%s' "${3-}" | tr '[:lower:]' '[:upper:]')" '{ sub(/\r$/, "") }
    { last = toupper($NF); above = toupper(substr($0, 1, length($0) - length($NF))) }
    index(last, key) && index(above, name) { print }' "$1"
}
