#include "query/words.h"

#include <climits>

#include "lookup/fold.h"
#include "names/table_lookup.h"

bool is_word_separator(char c) {
  return c == '/' || c == '\\';
}

word_split split_words(const std::vector<std::string>& words) {
  word_split split;
  for (const std::string& w : words) {
    bool joined = false;
    size_t from = 0;
    for (size_t i = 0; i <= w.size(); ++i) {
      if (i < w.size() && !is_word_separator(w[i])) continue;
      if (i > from) {
        split.pieces.push_back({w.substr(from, i - from), joined});
        joined = true;
      }
      from = i + 1;
    }
    split.open_end = w.empty() || is_word_separator(w.back());
  }
  if (words.empty()) split.open_end = true;
  return split;
}

lookup_words::lookup_words(const word_split& split) {
  size_t above = split.pieces.size();
  if (!split.open_end && above > 0) key_ = split.pieces[--above].text;
  for (char c : key_) search_ += static_cast<char>(fold(c));
  above_.reserve(above);
  for (size_t i = 0; i < above; ++i) {
    std::string name;
    for (char c : split.pieces[i].text) name += static_cast<char>(fold(c));
    above_.emplace_back(std::move(name));
  }
}

bool lookup_words::above_held_by(std::string_view path) const {
  if (above_.empty()) return true;
  size_t cut = path.rfind('\\');
  const char* from = path.data();
  const char* end = from + (cut == std::string_view::npos ? 0 : cut);
  for (key_finder& f : above_) {
    const char* hit = f.find(from, end);
    if (!hit) return false;
    from = hit + f.key().size();
  }
  return true;
}

std::vector<const wgtpth*> named_entries(const wgtpth* wp, int paths, const lookup_words& words) {
  std::vector<const wgtpth*> named;
  for (int i = 0; i < paths; ++i)
    if (words.above_held_by(wp[i].path)) named.push_back(&wp[i]);
  return named;
}

read_status read_named(const char* filename, const lookup_words& words,
                       std::unique_ptr<candidate_pages>& pages, std::vector<const wgtpth*>& named) {
  named.clear();
  read_status st = look_up(filename, words.search().c_str(), pages);
  if (st != read_status::ok) return st;
  const int paths = pages->count_upto(INT_MAX);
  if (paths == 0) return st;
  const wgtpth* wp = paths > 0 ? pages->page(0, paths) : nullptr;
  if (!wp) return read_status::read_error;
  named = named_entries(wp, paths, words);
  return st;
}

read_status count_candidates(const char* filename, const lookup_words& words, int& count,
                             std::string& only) {
  std::unique_ptr<candidate_pages> pages;
  read_status st = look_up(filename, words.search().c_str(), pages, nullptr, 2);
  if (st != read_status::ok) return st;
  const int n = pages->count_upto(2);
  if (n < 0) return read_status::read_error;
  if (n == 1) {
    const wgtpth* wp = pages->page(0, 1);
    if (!wp) return read_status::read_error;
    only = wp->path;
  }
  count = n;
  return st;
}
