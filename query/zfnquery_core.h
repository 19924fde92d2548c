// What zfnquery does with a read index: the names Tab completion offers, the
// keyword test that narrows a lookup, and the narrowed index.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "index/entry_writer.h"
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
