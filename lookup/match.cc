/*
 * Cuts and folds names, weighs paths by their last component and orders the weighed entries.
 */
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

int qcmp(const wgtpth& a, const wgtpth& b) {
  // Weights from 0 to no_match are too small for the difference to overflow.
  if (a.weight != b.weight) return a.weight - b.weight;
  return strcmp(a.path, b.path);  // strcmp compares bytes as unsigned char
}

int32_t weigh_path(const char* path, size_t n, key_finder& key) {
  const void* cut = n ? memrchr(path, '\\', n) : nullptr;
  const char* name = cut ? static_cast<const char*>(cut) + 1 : path;
  const char* end = path + n;
  size_t len = end - name;
  const std::string& k = key.key();
  if (len == k.size() && folded_equal(name, k.data(), len)) return 0;
  // Only a start before offset no_match - 1 makes a candidate.
  if (len > no_match - 2 + k.size()) end = name + no_match - 2 + k.size();
  // With no_match 1000 and a three-byte key, at most 1001 bytes are searched: the last start is
  // offset 998, weighing 999.
  const char* hit = key.find(name, end);
  return hit ? static_cast<int32_t>(hit - name) + 1 : no_match;
}
