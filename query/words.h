// The words of a jump or of a completion, cut into the names they hold: the
// one reading of them, so that completion offers exactly what the jump
// would look for.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lookup/candidate_pages.h"
#include "lookup/key_finder.h"
#include "lookup/read_status.h"
#include "lookup/wgtpth.h"

// One name of the words: the text between two separators.
struct word_piece {
  std::string text;  // never empty, never holds a separator
  // Joined to the piece before it by a separator inside one word ("a/b"),
  // rather than standing a space apart from it ("a b") or first.
  bool joined = false;
};

// The words as the names they hold, in the order typed. A slash, as typed,
// and a backslash, the index's own separator (no indexed name holds one),
// separate names inside a word; an empty name between two separators, or
// before or after one, is no name.
struct word_split {
  std::vector<word_piece> pieces;
  // The last word is empty or ends in a separator: the words end before a
  // key, as "webapp/" does.
  bool open_end = false;
};

bool is_word_separator(char c);

word_split split_words(const std::vector<std::string>& words);

// What the words ask of an index entry: the last name is the key, weighed
// by the lookup against each entry's last component, and every name before
// it must be held by the part of the path above that component. A word
// with separators is a path of names: "webapp/src" is a src whose parent
// component holds webapp, "usr/share/man" a man whose parent holds share
// and whose grandparent holds usr. Words apart are each held anywhere
// above, in turn, each further down than the one before: "webapp src" is
// a src anywhere below a component that holds webapp.
class lookup_words {
 public:
  // The key is the split's last name, or empty when it has an open end;
  // the names before the key are the rest.
  explicit lookup_words(const word_split& split);

  // The key as typed, and folded as the lookup's reader takes it.
  const std::string& key() const { return key_; }
  const std::string& search() const { return search_; }
  // Whether any name stands before the key.
  bool has_above() const { return !above_.empty(); }

  // Whether the part of `path` (an index entry) before its last backslash
  // holds the names before the key as the words place them, ASCII letters
  // without case, each name inside one component: the names of one word in
  // consecutive components, those joined to the key in the components
  // right above the last one, and each word starting after the end of the
  // one before. With no names, every path does; a path without a backslash
  // holds none.
  bool above_held_by(std::string_view path) const;

 private:
  // Places names [first, first + count) of above_, one word's, in
  // consecutive components of [*from, top), the first of them at or after
  // *from, as far up as they fit; on success *from is the end of the last.
  bool place_word(size_t first, size_t count, const char** from, const char* top) const;

  std::string key_, search_;
  // A finder carries what its searches have cost from one call to the next.
  mutable std::vector<key_finder> above_;
  // Where each word's names begin in above_, and how many names at its end
  // are joined to the key (a word of their own, fixed above the last
  // component).
  std::vector<size_t> word_at_;
  size_t joined_to_key_ = 0;
};

// The entries of wp[0, paths), read for the words' key, that the words
// name: those whose path above holds the names before the key, in the
// list's order. The pointers point into `wp`.
std::vector<const wgtpth*> named_entries(const wgtpth* wp, int paths, const lookup_words& words);

// Looks the words' key up in the index `filename` as zfncmp does (through
// its table of names when it has a usable one), the candidates in qcmp's
// order kept in `pages`, and sets `named` to those that the words name
// (named_entries), pointing into `pages`. Returns how the reading ended, as
// read_index does (read_error too when the index changed while its
// candidates were taken); `named` is empty unless it is ok.
read_status read_named(const char* filename, const lookup_words& words,
                       std::unique_ptr<candidate_pages>& pages, std::vector<const wgtpth*>& named);

// For words with nothing above the key: in `count`, how many candidates the
// index `filename` holds for the key, counted no further than 2, and in
// `only` the one when there is just one. The reading stops at the second
// candidate it meets: none, one and several are told apart without the
// rest. Returns as read_named; `count` and `only` are set on ok alone.
read_status count_candidates(const char* filename, const lookup_words& words, int& count,
                             std::string& only);
