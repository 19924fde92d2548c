// The candidates of a lookup in their final order, handed out a stretch at
// a time, so that the first page can be shown before the rest is ordered,
// or even counted.
#pragma once

#include <algorithm>

#include "lookup/wgtpth.h"

class candidate_pages {
 public:
  virtual ~candidate_pages() = default;

  // How many candidates there are, counted no further than `most` (the
  // lesser of the two): knowing that a page is followed by more costs no
  // more than that page. -1 when they cannot be had, as for page().
  virtual int count_upto(int most) = 0;

  // The candidates [first, first + n), where count_upto(first + n) is
  // first + n, in the order qcmp gives the whole list, each path
  // zero-terminated; owned by this object and valid until the next call.
  // Returns nullptr when they cannot be had (the index changed in place
  // since it was read, or memory ran out): nothing of the lookup may be
  // delivered then.
  virtual const wgtpth* page(int first, int n) = 0;
};

// The pages of a list already in its final order (wp[0, paths) stays the
// caller's).
class sorted_pages : public candidate_pages {
 public:
  sorted_pages(const wgtpth* wp, int paths) : wp_(wp), paths_(paths) {}
  int count_upto(int most) override { return std::min(most, paths_); }
  const wgtpth* page(int first, int) override { return wp_ + first; }

 private:
  const wgtpth* wp_;
  int paths_;
};
