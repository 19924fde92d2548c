// How much the user has entered each directory, for the order of
// candidates of equal weight: the directories entered more often and more
// recently first, and those never entered after them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "lookup/key_finder.h"

class use_keys {
 public:
  virtual ~use_keys() = default;

  // The use of the index entry path[0, n): 0 for a directory never
  // entered, else more for one entered more often and more recently. Two
  // directories of one key are in no order of use. May be called from
  // several threads at once.
  virtual uint32_t key(const char* path, size_t n) const = 0;

  // Hands `take` every entry that has a use, with its key (above 0), most
  // used first; each is an index line, which the index may no longer hold,
  // and its bytes stay valid for as long as this object lives.
  virtual void each(const std::function<void(std::string_view path, uint32_t key)>& take) const = 0;

  // Hands `take` every entry that has a use, once each, in no order and
  // without its key, at less cost than each(); the bytes stay valid for as
  // long as this object lives.
  virtual void lines(const std::function<void(std::string_view path)>& take) const = 0;

  // As lines(), only those whose last component (after the last
  // backslash) `key` finds itself in, each with the offset of the first
  // place there and the component's length: at far less cost when few
  // hold the key. `key` is the caller's.
  virtual void lines_naming(key_finder& key,
                            const std::function<void(std::string_view path, size_t offset,
                                                     size_t name_length)>& take) const = 0;
};
