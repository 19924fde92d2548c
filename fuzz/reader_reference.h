// A plain reading of the index, line by line, to check the fast reader against.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Full paths and weights of candidates, best first.
using candidate_list = std::vector<std::pair<std::string, int32_t>>;

// The candidates of the index bytes `body` for the directory argument `dir`,
// found the slow and obvious way: a text-mode stream over the bytes, fgets
// into a 3000-byte line buffer, a copy of every line, every entry weighed with
// schnipp and compare_char_order, everything sorted with qsort and qcmp.
candidate_list reference_candidates(std::string_view body, const char* dir);
