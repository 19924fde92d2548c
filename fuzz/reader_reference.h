// A plain reading of the index, line by line, to check the fast reader against.
#pragma once

#include <string_view>
#include <vector>

#include "lookup/wgtpth.h"

// Candidates, best first; their paths are held in `store`.
struct candidate_list {
  std::vector<char> store;
  std::vector<wgtpth> wp;
};

// `s1` a name and `s2` the key, both cut and folded by schnipp. Returns 0 when
// they are equal, else the offset of the first occurrence of `s2` in `s1`
// plus 1, else no_match (1000).
int compare_char_order(const char* s1, const char* s2);

// The candidates of the index bytes `body` for the directory argument `dir`,
// found the slow and obvious way: a text-mode stream over the bytes, fgets
// into a 3000-byte line buffer, a copy of every line, every entry weighed with
// schnipp and compare_char_order, the candidates sorted with qsort and a
// comparison callback of its own.
candidate_list reference_candidates(std::string_view body, const char* dir);
