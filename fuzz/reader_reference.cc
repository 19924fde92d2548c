#include "fuzz/reader_reference.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// What a text-mode stream over `bytes` reads: a Ctrl-Z as the very last byte
// marks the end of the text, not a character of it, and CR LF is read as LF.
void text_mode(std::string_view bytes, std::string& text) {
  if (!bytes.empty() && bytes.back() == '\x1a') bytes.remove_suffix(1);
  text.clear();
  for (size_t cr; (cr = bytes.find('\r')) != bytes.npos; bytes.remove_prefix(cr + 1)) {
    text.append(bytes.substr(0, cr));
    if (bytes.substr(cr + 1, 1) != "\n") text += '\r';
  }
  text.append(bytes);
}

// fgets from text[at]: up to n - 1 characters, stopping after a line feed,
// copied into `s` and terminated. Returns how many it took, 0 at the end.
size_t text_fgets(char* s, size_t n, const std::string& text, size_t at) {
  size_t i = std::min(n - 1, text.size() - at);
  if (const void* lf = memchr(text.data() + at, '\n', i))
    i = static_cast<const char*>(lf) - (text.data() + at) + 1;
  memcpy(s, text.data() + at, i);
  s[i] = '\0';
  return i;
}

// The part of src[0, n) after its last backslash, with a-z made A-Z and
// nothing else changed, into `dest`, terminated. Returns its length.
size_t cut_and_fold(char* dest, const char* src, size_t n) {
  if (const void* cut = memrchr(src, '\\', n)) {
    n -= static_cast<const char*>(cut) + 1 - src;
    src = static_cast<const char*>(cut) + 1;
  }
  for (size_t i = 0; i < n; ++i)
    dest[i] = src[i] >= 'a' && src[i] <= 'z' ? static_cast<char>(src[i] - 32) : src[i];
  dest[n] = '\0';
  return n;
}

// compare_char_order over s1[0, n1) and s2[0, n2).
int compare_char_order(const char* s1, size_t n1, const char* s2, size_t n2) {
  if (n2 > n1) return no_match;
  // memmem only where the key's first byte is: the fuzzer takes note of
  // every call.
  const char* found = n2 ? static_cast<const char*>(memchr(s1, s2[0], n1 - n2 + 1)) : s1;
  if (found && n2) found = static_cast<const char*>(memmem(found, s1 + n1 - found, s2, n2));
  if (!found) return no_match;
  if (found == s1 && n1 == n2) return 0;  // the two are equal
  return static_cast<int>(found - s1) + 1;
}

// The order of the candidates: by weight, then by the full paths' bytes
// taken as unsigned, a shorter path before a longer one it begins. (The
// bytes are compared here, eight at a time where they agree, not by strcmp
// or memcmp: the fuzzer watches every call of those, at a cost greater than
// the reading's.)
bool before(const candidate& a, const candidate& b) {
  if (a.weight != b.weight) return a.weight < b.weight;
  const size_t n = std::min(a.length, b.length);
  size_t i = 0;
  for (uint64_t x, y; i + 8 <= n; i += 8) {
    memcpy(&x, a.path + i, 8);
    memcpy(&y, b.path + i, 8);
    if (x != y) break;
  }
  for (; i < n; ++i)
    if (a.path[i] != b.path[i])
      return static_cast<unsigned char>(a.path[i]) < static_cast<unsigned char>(b.path[i]);
  return a.length < b.length;
}

}  // namespace

int compare_char_order(const char* s1, const char* s2) {
  return compare_char_order(s1, strlen(s1), s2, strlen(s2));
}

void reference_candidates(std::string_view body, const char* dir, candidate_list& out) {
  const size_t dir_length = strlen(dir);
  out.search.resize(dir_length);
  const size_t search_length = cut_and_fold(out.search.data(), dir, dir_length);
  text_mode(body, out.text);
  // Every line and its terminator fit, and the space never moves. Only
  // candidates keep their copies.
  if (out.store.size() < 2 * out.text.size() + 1) out.store.resize(2 * out.text.size() + 1);
  out.wp.clear();
  char* copy = out.store.data();
  char line[max_path + 1];
  for (size_t at = 0, got; (got = text_fgets(line, sizeof line, out.text, at)); at += got) {
    // The line ends at its first NUL, as strlen sees it.
    const void* nul = memchr(line, '\0', got);
    size_t l = nul ? static_cast<const char*>(nul) - line : got;
    if (l > 0 && line[l - 1] == '\n') line[--l] = '\0';
    char ln[sizeof line];
    const size_t ln_length = cut_and_fold(ln, line, l);
    int weight = compare_char_order(ln, ln_length, out.search.data(), search_length);
    if (weight >= no_match) continue;
    memcpy(copy, line, l + 1);
    out.wp.push_back({copy, l, weight});
    copy += l + 1;
  }
  std::sort(out.wp.begin(), out.wp.end(), before);
}
