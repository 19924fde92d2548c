// Taking every entry of an index as the reading rules cut it, for a caller
// that keeps something of each (the table of names).
#pragma once

#include <cstddef>

class entry_visitor {
 public:
  virtual ~entry_visitor() = default;

  // One entry, in the order of the index: path[0, n) (no NUL, no line end
  // inside), pointing into the index bytes being read. `whole` when the
  // entry is all of its line, as written: not a piece of a longer line, nor
  // cut at a NUL. Called for a long line's pieces one after the other.
  virtual void entry(const char* path, size_t n, bool whole) = 0;
};
