#include "lookup/key_finder.h"

#include "lookup/match.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZFN_X86 1
#endif

namespace {

inline bool is_upper(unsigned char c) { return static_cast<unsigned>(c - 'A') < 26u; }

}  // namespace

key_finder::key_finder(std::string key) : key_(std::move(key)), far_(key_.size() - 1) {
  auto anchor = [](unsigned char c, unsigned char& mask, unsigned char& value) {
    mask = is_upper(c) ? 0x20 : 0;
    value = c | mask;
  };
  anchor(key_[0], first_mask_, first_value_);
  anchor(key_[far_], far_mask_, far_value_);
#if ZFN_X86
  use_avx2_ = __builtin_cpu_supports("avx2");
#else
  use_avx2_ = false;
#endif
}

bool key_finder::matches_at(const char* p) const {
  for (size_t i = 0; i < key_.size(); ++i)
    if (fold(p[i]) != static_cast<unsigned char>(key_[i])) return false;
  return true;
}

const char* key_finder::find_scalar(const char* from, const char* last) const {
  for (const char* p = from; p <= last; ++p)
    if ((static_cast<unsigned char>(p[0]) | first_mask_) == first_value_ &&
        (static_cast<unsigned char>(p[far_]) | far_mask_) == far_value_ && matches_at(p))
      return p;
  return nullptr;
}

// The vector searches test the two anchor bytes at 16 or 32 positions at once
// and check the whole key only where both agree.
#if ZFN_X86

const char* key_finder::find_sse2(const char* from, const char* last) const {
  const __m128i first_mask = _mm_set1_epi8(static_cast<char>(first_mask_));
  const __m128i first_value = _mm_set1_epi8(static_cast<char>(first_value_));
  const __m128i far_mask = _mm_set1_epi8(static_cast<char>(far_mask_));
  const __m128i far_value = _mm_set1_epi8(static_cast<char>(far_value_));
  const char* p = from;
  for (; last - p >= 15; p += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + far_));
    __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, first_mask), first_value),
                               _mm_cmpeq_epi8(_mm_or_si128(b, far_mask), far_value));
    for (unsigned bits = _mm_movemask_epi8(eq); bits; bits &= bits - 1)
      if (matches_at(p + __builtin_ctz(bits))) return p + __builtin_ctz(bits);
  }
  return find_scalar(p, last);
}

__attribute__((target("avx2"))) const char* key_finder::find_avx2(const char* from,
                                                                   const char* last) const {
  const __m256i first_mask = _mm256_set1_epi8(static_cast<char>(first_mask_));
  const __m256i first_value = _mm256_set1_epi8(static_cast<char>(first_value_));
  const __m256i far_mask = _mm256_set1_epi8(static_cast<char>(far_mask_));
  const __m256i far_value = _mm256_set1_epi8(static_cast<char>(far_value_));
  const char* p = from;
  for (; last - p >= 31; p += 32) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + far_));
    __m256i eq = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, first_mask), first_value),
                                  _mm256_cmpeq_epi8(_mm256_or_si256(b, far_mask), far_value));
    for (unsigned bits = _mm256_movemask_epi8(eq); bits; bits &= bits - 1)
      if (matches_at(p + __builtin_ctz(bits))) return p + __builtin_ctz(bits);
  }
  return find_sse2(p, last);
}

#else

const char* key_finder::find_sse2(const char* from, const char* last) const {
  return find_scalar(from, last);
}

const char* key_finder::find_avx2(const char* from, const char* last) const {
  return find_scalar(from, last);
}

#endif

const char* key_finder::find(const char* from, const char* end) const {
  if (end - from < static_cast<ptrdiff_t>(key_.size())) return nullptr;
  const char* last = end - key_.size();  // the last position the key fits at
  return use_avx2_ ? find_avx2(from, last) : find_sse2(from, last);
}
