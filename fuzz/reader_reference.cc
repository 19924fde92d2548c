#include "fuzz/reader_reference.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "lookup/match.h"
#include "lookup/wgtpth.h"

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

}  // namespace

candidate_list reference_candidates(std::string_view body, const char* dir) {
  std::vector<char> search(strlen(dir) + 1);
  schnipp(search.data(), dir);

  text_file f(body);
  char line[max_path + 1];
  std::vector<std::unique_ptr<char[]>> copies;
  std::vector<wgtpth> wp;
  while (text_fgets(line, sizeof line, f)) {
    size_t l = strlen(line);
    if (l > 0 && line[l - 1] == '\n') line[--l] = '\0';
    copies.push_back(std::make_unique<char[]>(l + 1));
    memcpy(copies.back().get(), line, l + 1);
    char ln[sizeof line];
    schnipp(ln, line);
    wp.push_back({copies.back().get(), compare_char_order(ln, search.data())});
  }
  // qsort must not be given a null array, even an empty one.
  if (!wp.empty()) qsort(wp.data(), wp.size(), sizeof wp[0], qcmp);

  candidate_list out;
  for (const wgtpth& e : wp)
    if (e.weight < no_match) out.emplace_back(e.path, e.weight);
  return out;
}
