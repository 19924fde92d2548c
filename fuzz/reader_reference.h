// A plain reading of the index, line by line, to check the fast reader against.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lookup/wgtpth.h"

// One candidate: its path (zero-terminated) and its length, and its weight.
struct candidate {
  const char* path;
  size_t length;
  int weight;
};

// Candidates, best first, and the storage of their paths. Kept from one
// reading to the next, so that a fuzzer does not spend its time allocating.
struct candidate_list {
  std::vector<candidate> wp;
  std::vector<char> store;  // the paths, one after the other
  std::string text;         // the index as a text-mode stream gives it
  std::string search;       // the key
};

// `s1` a name and `s2` the key, both cut and folded by schnipp. Returns 0 when
// they are equal, else the offset of the first occurrence of `s2` in `s1`
// plus 1, else no_match (1000).
int compare_char_order(const char* s1, const char* s2);

// Puts into `out` the candidates of the index bytes `body` for the directory
// argument `dir`, found the slow and obvious way: the bytes as a text-mode
// stream gives them (CR LF as LF, a final Ctrl-Z gone), lines taken as fgets
// takes them into a 3000-byte buffer, the key and every entry's last
// component cut and folded by a loop of its own, every entry weighed with
// compare_char_order, the candidates sorted with a comparison of their own.
// Nothing of the fast reader is used.
void reference_candidates(std::string_view body, const char* dir, candidate_list& out);
