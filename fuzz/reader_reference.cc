#include "fuzz/reader_reference.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lookup/match.h"

namespace {

// The bytes of a file opened in text mode, a character at a time.
class text_file {
 public:
  explicit text_file(std::string_view bytes) : bytes_(bytes) {
    // A Ctrl-Z as the very last byte marks the end of the text, not a
    // character of it.
    if (!bytes_.empty() && bytes_.back() == '\x1a') bytes_.remove_suffix(1);
  }

  // The next character, CR LF given as LF; EOF at the end.
  int get() {
    if (pos_ == bytes_.size()) return EOF;
    unsigned char c = bytes_[pos_++];
    if (c == '\r' && pos_ < bytes_.size() && bytes_[pos_] == '\n') c = bytes_[pos_++];
    return c;
  }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

// fgets over a text_file: up to n - 1 characters, stopping after a line feed.
char* text_fgets(char* s, int n, text_file& f) {
  int i = 0;
  while (i < n - 1) {
    int c = f.get();
    if (c == EOF) break;
    s[i++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (i == 0) return nullptr;
  s[i] = '\0';
  return s;
}

// The comparison callback for qsort over two wgtpth records: by weight, then
// by the full paths' bytes taken as unsigned.
int qcmp(const void* p1, const void* p2) {
  const auto* a = static_cast<const wgtpth*>(p1);
  const auto* b = static_cast<const wgtpth*>(p2);
  if (a->weight != b->weight) return a->weight - b->weight;
  return strcmp(a->path, b->path);  // strcmp compares bytes as unsigned char
}

}  // namespace

int compare_char_order(const char* s1, const char* s2) {
  const char* found = strstr(s1, s2);
  if (!found) return no_match;
  if (found == s1 && strlen(s1) == strlen(s2)) return 0;  // the two are equal
  return static_cast<int>(found - s1) + 1;
}

candidate_list reference_candidates(std::string_view body, const char* dir) {
  std::vector<char> search(strlen(dir) + 1);
  schnipp(search.data(), dir);

  text_file f(body);
  char line[max_path + 1];
  // The copies, one after the other: every line and its terminator fit, and
  // the space never moves.
  candidate_list out;
  out.store.resize(2 * body.size() + 1);
  char* copy = out.store.data();
  std::vector<wgtpth>& wp = out.wp;
  while (text_fgets(line, sizeof line, f)) {
    size_t l = strlen(line);
    if (l > 0 && line[l - 1] == '\n') line[--l] = '\0';
    memcpy(copy, line, l + 1);
    copy += l + 1;
    char ln[sizeof line];
    schnipp(ln, line);
    wp.push_back({copy - l - 1, compare_char_order(ln, search.data())});
  }
  // The candidates sort as they would among all entries, in front of them.
  std::erase_if(wp, [](const wgtpth& e) { return e.weight >= no_match; });
  // qsort must not be given a null array, even an empty one.
  if (!wp.empty()) qsort(wp.data(), wp.size(), sizeof wp[0], qcmp);
  return out;
}
