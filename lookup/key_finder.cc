#include "lookup/key_finder.h"

#include "lookup/match.h"

#if defined(__SSE2__)
#include <emmintrin.h>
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

const char* key_finder::find(const char* from, const char* end) const {
  if (end - from < static_cast<ptrdiff_t>(key_.size())) return nullptr;
  const char* last = end - key_.size();  // last position the key fits at
  const char* p = from;
#if defined(__SSE2__)
  const __m128i first_mask = _mm_set1_epi8(static_cast<char>(first_mask_));
  const __m128i first_value = _mm_set1_epi8(static_cast<char>(first_value_));
  const __m128i far_mask = _mm_set1_epi8(static_cast<char>(far_mask_));
  const __m128i far_value = _mm_set1_epi8(static_cast<char>(far_value_));
  for (; last - p >= 31; p += 32) {
    auto hits = [&](const char* q) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + far_));
      __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, first_mask), first_value),
                                 _mm_cmpeq_epi8(_mm_or_si128(b, far_mask), far_value));
      return static_cast<unsigned>(_mm_movemask_epi8(eq));
    };
    unsigned bits = hits(p) | hits(p + 16) << 16;
    while (bits) {
      const char* q = p + __builtin_ctz(bits);
      if (matches_at(q)) return q;
      bits &= bits - 1;
    }
  }
#endif
  return find_scalar(p, last);
}
