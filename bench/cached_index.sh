# shellcheck shell=bash
# cached_index GENINDEX LINES: the seeded index of LINES lines that the
# front end's benchmarks share, made by GENINDEX into bench/data unless a
# current one is there (bench/run.sh caches its indexes the same way); prints
# its path. Its keys of known outcome are in the file of that name and
# ".keys". Sourced.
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
