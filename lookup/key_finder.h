// Fast search for the folded key in raw index bytes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class key_finder {
 public:
  // `key` is cut and folded by schnipp; it may be empty. The widest vector
  // search the processor has is used, unless `allow_avx2` is false (so that
  // tests reach the narrower one too).
  explicit key_finder(std::string key, bool allow_avx2 = true);

  // First position in [from, end) at which the key occurs whole before `end`,
  // ASCII letters compared without case; nullptr when there is none. An empty
  // key occurs at `from`. The finder keeps account, from call to call, of
  // what checking false hits has cost against the bytes it has passed over,
  // so that all its calls together take time linear in the bytes searched,
  // whatever the key: a finder belongs to one thread (copy it for another).
  const char* find(const char* from, const char* end);

  const std::string& key() const { return key_; }

 private:
  // The vector searches look at [from, last] and return the first hit, or
  // nullptr with `*gave_up` set where checking false hits has cost more than
  // the bytes passed over, so that a hostile key and index cannot make the
  // search quadratic.
  const char* find_sse2(const char* from, const char* last, const char** gave_up);
  const char* find_avx2(const char* from, const char* last, const char** gave_up);
  // Knuth-Morris-Pratt over the folded bytes: slower, but linear always.
  const char* find_linear(const char* from, const char* end);
  // Whether the key is at `p`, compared eight bytes at a time; a mismatch
  // adds what it cost to work_.
  bool matches_at(const char* p);
  // Whether false hits have cost more than allowed, with [from, at) passed
  // over in this call so far.
  bool over_budget(const char* from, const char* at) const;
  // Counts [from, to) as passed over; returns `to`.
  const char* passed(const char* from, const char* to);

  std::string key_;
  std::vector<size_t> border_;  // longest proper border of each key prefix
  // Two key bytes checked first at every position; a letter is compared with
  // its case bit (0x20) set on both sides, anything else exactly.
  size_t far_ = 0;
  unsigned char first_mask_ = 0, first_value_ = 0, far_mask_ = 0, far_value_ = 0;
  bool use_avx2_ = false;
  size_t work_ = 0;    // comparisons spent on false hits, in all calls
  size_t passed_ = 0;  // bytes passed over, in all calls
};
