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
  // key occurs at `from`. Takes time linear in end - from, whatever the key.
  const char* find(const char* from, const char* end) const;

  const std::string& key() const { return key_; }

 private:
  // The vector searches look at [from, last] and return the first hit, or
  // nullptr with `*gave_up` set where checking false hits has cost more than
  // the bytes passed over, so that a hostile key and index cannot make the
  // search quadratic.
  const char* find_sse2(const char* from, const char* last, const char** gave_up) const;
  const char* find_avx2(const char* from, const char* last, const char** gave_up) const;
  // Knuth-Morris-Pratt over the folded bytes: slower, but linear always.
  const char* find_linear(const char* from, const char* end) const;
  bool matches_at(const char* p, size_t& work) const;

  std::string key_;
  std::vector<size_t> border_;  // longest proper border of each key prefix
  // Two key bytes checked first at every position; a letter is compared with
  // its case bit (0x20) set on both sides, anything else exactly.
  size_t far_ = 0;
  unsigned char first_mask_ = 0, first_value_ = 0, far_mask_ = 0, far_value_ = 0;
  bool use_avx2_ = false;
};
