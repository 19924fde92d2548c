/*
 * Cuts typed words into names and finds the index entries they describe. split_words makes the
 * pieces, and lookup_words keeps the last as the key and the others as finders for the path above
 * it. read_named looks the key up and then filters the candidates by that path, while
 * count_candidates uses the key alone.
 */
#include "query/words.h"

#include <algorithm>
#include <climits>
#include <cstring>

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
    // Runs one past the last byte, so that the end of the word closes its last name as a separator
    // would. For "a//b" the name between the slashes is empty and skipped, and b is still joined
    // to a.
    for (size_t i = 0; i <= w.size(); ++i) {
      if (i < w.size() && !is_word_separator(w[i])) continue;
      if (i > from) {
        split.pieces.push_back({w.substr(from, i - from), joined});
        joined = true;
      }
      from = i + 1;
    }
    // Set anew for each word, so the last one decides. The empty test comes first because back()
    // needs a byte to read.
    split.open_end = w.empty() || is_word_separator(w.back());
  }
  if (words.empty()) split.open_end = true;
  return split;
}

lookup_words::lookup_words(const word_split& split) {
  size_t above = split.pieces.size();
  // With a key, `above` ends up both as the number of names before it and as the key's own index
  // in pieces. With an open end the key stays empty and every piece counts as above.
  if (!split.open_end && above > 0) key_ = split.pieces[--above].text;
  for (char c : key_) search_ += static_cast<char>(fold(c));
  above_.reserve(above);
  for (size_t i = 0; i < above; ++i) {
    if (!split.pieces[i].joined) word_at_.push_back(i);
    std::string name;
    for (char c : split.pieces[i].text) name += static_cast<char>(fold(c));
    above_.emplace_back(std::move(name));
  }
  // The names of the key's own word stand right above its component.
  if (!key_.empty() && split.pieces[above].joined && above > 0) {
    // For "home webapp/src" above is 2 and word_at_ is {0, 1}, so one name is joined to the key
    // and {0} is left. word_at_ cannot be empty here: a joined key has an unjoined first name in
    // its word.
    joined_to_key_ = above - word_at_.back();
    word_at_.pop_back();
  }
}

namespace {

// The end of the component that holds `at`: the next backslash, or `top`.
const char* component_end(const char* at, const char* top) {
  const void* cut = memchr(at, '\\', top - at);
  return cut ? static_cast<const char*>(cut) : top;
}

}  // namespace

bool lookup_words::place_word(size_t first, size_t count, const char** from,
                              const char* top) const {
  for (const char* at = *from; at < top;) {
    // A name holds no separator, so a hit lies within one component and the next name is due in
    // the one below. For w/lib in \w\x\w\lib the first w fails at x, and the search goes on to the
    // second w.
    const char* hit = above_[first].find(at, top);
    if (!hit) return false;
    const char* end = component_end(hit, top);
    const char* last = hit + above_[first].key().size();
    bool held = true;
    for (size_t i = 1; i < count && held; ++i) {
      // Gives up altogether, since a start further down would have even fewer components below it.
      if (end == top) return false;  // no component left for the rest
      const char* start = end + 1;
      end = component_end(start, top);
      const char* h = above_[first + i].find(start, end);
      held = h != nullptr;
      if (held) last = h + above_[first + i].key().size();
    }
    if (held) {
      *from = last;
      return true;
    }
    // Another occurrence in the same component meets the same components
    // below it: the next chance is a component further down.
    at = component_end(hit, top) + 1;
  }
  return false;
}

bool lookup_words::above_held_by(std::string_view path) const {
  if (above_.empty()) return true;
  const size_t cut = path.rfind('\\');
  if (cut == std::string_view::npos) return false;
  const char* base = path.data();
  const char* top = base + cut;
  const char* from = base;
  for (size_t w = 0; w < word_at_.size(); ++w) {
    // A word's names end where the next word's begin, or for the last word where the names joined
    // to the key begin.
    size_t next = w + 1 < word_at_.size() ? word_at_[w + 1] : above_.size() - joined_to_key_;
    if (!place_word(word_at_[w], next - word_at_[w], &from, top)) return false;
  }
  // The names joined to the key, from the parent up: each in its own
  // component, the topmost of them after the words before.
  const char* end = top;
  bool first_component = false;
  for (size_t i = 0; i < joined_to_key_; ++i) {
    if (first_component) return false;  // no component above it
    const void* cut_above = memrchr(base, '\\', end - base);
    first_component = !cut_above;
    const char* start = cut_above ? static_cast<const char*>(cut_above) + 1 : base;
    const bool topmost = i + 1 == joined_to_key_;
    // The words before already reach below this component, so nothing of it is left to search, and
    // find must not get a start past its end.
    if (topmost && from > end) return false;
    if (!above_[above_.size() - 1 - i].find(topmost ? std::max(start, from) : start, end))
      return false;
    // Moves to the backslash above, where the next component up ends. Without one, first_component
    // stops the next round before `end` is used.
    end = start - 1;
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
  // A negative count means the candidates could not be taken; it leaves wp null and so ends as a
  // read error.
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
    // Copied into the caller's string, because the pages go away on return.
    only = wp->path;
  }
  count = n;
  return st;
}
