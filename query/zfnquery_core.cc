/*
 * Filters the entries of a ranked_list, either into sorted, unique last components for completion
 * or into a narrowed index written to a descriptor. Both share keyword_list::held_by, which
 * searches with keys that the constructor has already folded.
 */
#include "query/zfnquery_core.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "lookup/fold.h"
#include "lookup/wgtpth.h"

namespace {

std::string_view last_component(std::string_view path) {
  size_t cut = path.rfind('\\');
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool begins_without_case(std::string_view name, std::string_view word) {
  if (name.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (fold(name[i]) != fold(word[i])) return false;
  return true;
}

}  // namespace

keyword_list::keyword_list(const std::vector<std::string>& words) {
  finders_.reserve(words.size());
  for (const std::string& w : words) {
    std::string key(w.size(), '\0');
    std::transform(w.begin(), w.end(), key.begin(),
                   [](char c) { return c == '/' ? '\\' : static_cast<char>(fold(c)); });
    finders_.emplace_back(std::move(key));
  }
}

bool keyword_list::held_by(std::string_view path) const {
  if (finders_.empty()) return true;
  size_t cut = path.rfind('\\');
  const char* from = path.data();
  // The last component stays out of the search: in a\src\lib only a\src is searched, so the
  // keyword lib is not found.
  const char* end = from + (cut == std::string_view::npos ? 0 : cut);
  for (key_finder& f : finders_) {
    const char* hit = f.find(from, end);
    if (!hit) return false;
    // Moving past the hit keeps matches in order and apart: src given twice needs two occurrences,
    // so a\src\lib fails on the second.
    from = hit + f.key().size();
  }
  return true;
}

std::vector<std::string_view> completions(const ranked_list& list, std::string_view word,
                                          const keyword_list& keywords) {
  // A short word is the start of many names, most of them repeated: they
  // are made unique before they are sorted.
  std::unordered_set<std::string_view> seen;
  for (int i = 0; i < list.paths(); ++i) {
    const wgtpth& e = list.wp()[i];
    // Only weights 0 and 1 have the key at the start of the name.
    if (e.weight > 1) continue;
    std::string_view path = e.path;
    std::string_view name = last_component(path);
    // An empty word matches every name, so the empty name of a path ending in a backslash needs
    // its own test. The set compares text, so a\src and b\src give one src.
    if (!name.empty() && begins_without_case(name, word) && keywords.held_by(path))
      seen.insert(name);
  }
  std::vector<std::string_view> names(seen.begin(), seen.end());
  // string_view compares as char_traits<char>, which orders bytes unsigned.
  std::sort(names.begin(), names.end());
  return names;
}

bool write_narrowed(const ranked_list& list, const keyword_list& keywords, int fd) {
  entry_writer out(fd);
  for (int i = 0; i < list.paths(); ++i) {
    const char* path = list.wp()[i].path;
    if (keywords.held_by(path) && !out.add(path)) return false;
  }
  return out.finish();
}
