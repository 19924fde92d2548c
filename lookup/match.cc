#include "lookup/match.h"

#include <cstring>

#include "lookup/fold.h"

namespace {

// Folds only `name`: `key` must come already folded.
inline bool folded_equal(const char* name, const char* key, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (fold(name[i]) != static_cast<unsigned char>(key[i])) return false;
  return true;
}

}  // namespace

void schnipp(char* dest, const char* src) {
  const char* cut = strrchr(src, '\\');
  for (const char* s = cut ? cut + 1 : src; *s; ++s) *dest++ = fold(*s);
  *dest = '\0';
}

int candidate_cmp(int32_t weight_a, uint32_t use_a, std::string_view a, int32_t weight_b,
                  uint32_t use_b, std::string_view b) {
  if (weight_a != weight_b) return weight_a - weight_b;
  if (use_a != use_b) return use_a > use_b ? -1 : 1;
  // char_traits<char> compares bytes as unsigned char, a shorter path
  // before the longer ones it begins, as strcmp does.
  return a.compare(b);
}

int qcmp(const wgtpth& a, const wgtpth& b) {
  return candidate_cmp(a.weight, a.path, b.weight, b.path);
}

int32_t weigh_path(const char* path, size_t n, key_finder& key) {
  const void* cut = n ? memrchr(path, '\\', n) : nullptr;
  const char* name = cut ? static_cast<const char*>(cut) + 1 : path;
  const char* end = path + n;
  size_t len = end - name;
  const std::string& k = key.key();
  if (len == k.size() && folded_equal(name, k.data(), len)) return weight_at(0, len, len);
  // Only a start before offset no_match - 1 makes a candidate: the search
  // goes no further.
  if (len > no_match - 2 + k.size()) end = name + no_match - 2 + k.size();
  const char* hit = key.find(name, end);
  return weight_at(hit ? hit - name : no_occurrence, len, k.size());
}
