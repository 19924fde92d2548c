// Fast search for the folded key in raw index bytes.
#pragma once

#include <cstddef>
#include <string>

class key_finder {
 public:
  // `key` is cut and folded by schnipp and must not be empty.
  explicit key_finder(std::string key);

  // First position in [from, end) at which the key occurs whole before `end`,
  // ASCII letters compared without case; nullptr when there is none.
  const char* find(const char* from, const char* end) const;

 private:
  bool matches_at(const char* p) const;
  // Each searches the positions [from, last] and returns the first hit.
  const char* find_scalar(const char* from, const char* last) const;
  const char* find_sse2(const char* from, const char* last) const;
  const char* find_avx2(const char* from, const char* last) const;

  bool use_avx2_;

  std::string key_;
  // Two key bytes checked first at every position; a letter is compared with
  // its case bit (0x20) set on both sides, anything else exactly.
  size_t far_;
  unsigned char first_mask_, first_value_, far_mask_, far_value_;
};
