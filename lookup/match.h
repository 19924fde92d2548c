// Cutting and folding of names, their weight against the key, and the order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lookup/key_finder.h"
#include "lookup/wgtpth.h"

// Copies into `dest` the part of `src` after its last backslash (all of it
// when there is none, nothing when it ends with one) with a-z folded to A-Z,
// and terminates it. `dest` must hold strlen(src) + 1 bytes.
void schnipp(char* dest, const char* src);

// The order of the ranked list: negative, zero or positive as `a` sorts
// before, with or after `b`; by weight, then by the full paths' bytes taken
// as unsigned. Only entries with identical paths and weights tie.
int qcmp(const wgtpth& a, const wgtpth& b);

// The order of two candidates whose paths (no NUL inside) are given with
// their lengths and their uses (use_keys: 0 for a directory never entered):
// the first weight minus the second when they differ; else the one used
// more first; else the byte order of the paths. Every order of candidates,
// whatever holds them, is this one. Without a record of use every use is
// 0, and it is qcmp's order.
int candidate_cmp(int32_t weight_a, uint32_t use_a, std::string_view a, int32_t weight_b,
                  uint32_t use_b, std::string_view b);
inline int candidate_cmp(int32_t weight_a, std::string_view a, int32_t weight_b,
                         std::string_view b) {
  return candidate_cmp(weight_a, 0, a, weight_b, 0, b);
}

// Weight of the entry path[0, n) (no NUL inside) against the key: 0 when its
// last component, cut and folded by schnipp, equals the key, else the offset
// of the key's first occurrence in it plus 1, else no_match; any weight of
// no_match or more is no_match. Takes time linear in n and in the key's
// length.
int32_t weigh_path(const char* path, size_t n, key_finder& key);

// The rule weigh_path applies, for a name of `name_length` bytes in which a
// key of `key_length` bytes first occurs at `offset` (no_occurrence: not at
// all): 0 when they are equal, offset + 1 when that is below no_match, else
// no_match.
constexpr size_t no_occurrence = static_cast<size_t>(-1);
inline int32_t weight_at(size_t offset, size_t name_length, size_t key_length) {
  if (offset == 0 && name_length == key_length) return 0;
  return offset < static_cast<size_t>(no_match) - 1 ? static_cast<int32_t>(offset) + 1 : no_match;
}
