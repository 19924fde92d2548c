#include "lookup/match.h"

#include <cstring>

#include "lookup/wgtpth.h"

namespace {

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

int compare_char_order(const char* s1, const char* s2) {
  if (strcmp(s1, s2) == 0) return 0;
  const char* found = strstr(s1, s2);
  return found ? static_cast<int>(found - s1) + 1 : no_match;
}

int qcmp(const void* p1, const void* p2) {
  const auto* a = static_cast<const wgtpth*>(p1);
  const auto* b = static_cast<const wgtpth*>(p2);
  if (a->weight != b->weight) return a->weight - b->weight;
  return strcmp(a->path, b->path);  // strcmp compares bytes as unsigned char
}

int32_t weigh_path(const char* path, size_t n, const char* key, size_t keylen) {
  const void* cut = n ? memrchr(path, '\\', n) : nullptr;
  const char* name = cut ? static_cast<const char*>(cut) + 1 : path;
  size_t len = path + n - name;
  if (len == keylen && folded_equal(name, key, len)) return 0;
  if (keylen > len) return no_match;
  // Offsets from no_match - 1 on weigh no_match or more: no candidate either.
  size_t last = len - keylen;
  if (last > no_match - 2) last = no_match - 2;
  for (size_t off = 0; off <= last; ++off)
    if (folded_equal(name + off, key, keylen)) return static_cast<int32_t>(off) + 1;
  return no_match;
}
