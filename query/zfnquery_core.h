// What zfnquery does with a read index: the names Tab completion offers, the
// keyword test that narrows a lookup, and writing entries back as an index.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lookup/key_finder.h"
#include "lookup/ranked_list.h"

// The keywords a path must hold above its last component, each in turn.
class keyword_list {
 public:
  // `words` as the user typed them: ASCII letters compared without case,
  // and a slash stands for the index's separator, the backslash (no name in
  // the index holds a slash), so "webapp/src" may be one keyword.
  explicit keyword_list(const std::vector<std::string>& words);

  // Whether the part of `path` before its last backslash holds every
  // keyword, each starting after the end of the one before, in order. With
  // no keywords, every path does; a path without a backslash has an empty
  // part above and holds only empty keywords.
  bool held_by(std::string_view path) const;

 private:
  // A finder carries what its searches have cost from one call to the next.
  mutable std::vector<key_finder> finders_;
};

// The last components of the entries of `list` that begin with `word` (ASCII
// letters without case) and whose path above holds `keywords`: each once,
// ordered by bytes. The views point into `list`. Empty components are left
// out, as there is nothing to complete them to. Throws std::bad_alloc.
std::vector<std::string_view> completions(const ranked_list& list, std::string_view word,
                                          const keyword_list& keywords);

// Writes to `fd` the entries of `list` whose path above holds `keywords`, in
// the list's order, by entry_writer. Returns false when a write failed.
bool write_narrowed(const ranked_list& list, const keyword_list& keywords, int fd);

// Writes entries to a descriptor as an index that the lookup's reader turns
// back into exactly these entries, in this order. Each entry is written as
// its bytes (an entry never holds a NUL or a line feed: the reader ends it
// there), then:
// - a line feed; CR LF instead when the byte before the line feed would be a
//   CR (an entry that ends in one, or an empty entry right after a 2999-byte
//   one that does), as the reader takes CR LF as the line end and keeps the
//   CR left before it;
// - nothing after an entry of exactly max_path bytes: the reader cuts such a
//   piece off by itself, and a line end after it would add an empty entry,
//   so the next entry goes on in the same line;
// - at the end, when the last entry had no line end, one Ctrl-Z, which the
//   reader drops as the file's last byte, so that the entry's own last byte
//   (a Ctrl-Z too, perhaps) is kept.
// An empty list writes nothing.
class entry_writer {
 public:
  explicit entry_writer(int fd) : fd_(fd) {}

  // Each returns false once a write has failed; the output is then
  // incomplete.
  bool add(std::string_view entry);
  bool finish();

 private:
  bool put(std::string_view bytes);
  bool flush();

  int fd_;
  std::string buf_;
  bool line_open_ = false;  // the last entry had no line end
  char last_ = 0;           // the last byte written
  bool failed_ = false;
};
