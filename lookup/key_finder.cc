/*
 * Searches raw bytes for a folded key by testing its first and last byte at many positions at
 * once, comparing the whole key only where both agree. find picks a vector search by processor and
 * stretch length; when false hits cost too much, that search reports where it stopped and
 * find_linear goes on from there. The counters work_ and passed_ outlive each call, so a costly
 * stretch can make later calls start out linear until enough bytes have been passed over.
 */
#include "lookup/key_finder.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "lookup/fold.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZFN_X86 1
#endif

namespace {

// Eight bytes folded at once, as fold folds each.
inline uint64_t fold8(uint64_t w) {
  constexpr uint64_t ones = 0x0101010101010101, tops = 0x80 * ones;
  const uint64_t low = w & ~tops;  // each byte's low seven bits: no carry between bytes
  // The first sum sets a byte's top bit from 'a' up, the second only past 'z'. For 'k', 0x6B +
  // 0x1F = 0x8A has it and 0x6B + 0x05 = 0x70 has not, so 0x20 is taken off, giving 'K'. Bytes of
  // 0x80 and above are kept out by ~w.
  const uint64_t from_a = low + (0x80 - 'a') * ones, past_z = low + (0x80 - 'z' - 1) * ones;
  const uint64_t lower = from_a & ~past_z & ~w & tops;  // the top bit of each a-z
  return w - (lower >> 2);                              // 0x80 >> 2 is the case bit
}

inline bool is_upper(unsigned char c) {
  return static_cast<unsigned>(c - 'A') < 26u;
}

// Checking false hits may cost this much more than the bytes passed over
// before the search turns linear, so that short scans never pay for setting
// out on the slow path.
constexpr size_t free_work = 4096;

}  // namespace

key_finder::key_finder(std::string key, bool allow_avx2)
    : key_(std::move(key)), border_(key_.size()) {
  // Each border extends the previous one or falls back to a shorter one: "AABA" gives 0, 1, 0, 1.
  for (size_t i = 1, k = 0; i < key_.size(); ++i) {
    while (k && key_[i] != key_[k]) k = border_[k - 1];
    if (key_[i] == key_[k]) ++k;
    border_[i] = k;
  }
  if (key_.empty()) return;
  far_ = key_.size() - 1;
  auto anchor = [](unsigned char c, unsigned char& mask, unsigned char& value) {
    // Only letters get the mask: setting 0x20 on everything would make '@' (0x40) equal to '`'
    // (0x60).
    mask = is_upper(c) ? 0x20 : 0;
    value = c | mask;
  };
  anchor(key_[0], first_mask_, first_value_);
  anchor(key_[far_], far_mask_, far_value_);
#if ZFN_X86
  use_avx2_ = allow_avx2 && __builtin_cpu_supports("avx2");
#endif
}

bool key_finder::matches_at(const char* p) {
  const size_t m = key_.size();
  const char* const k = key_.data();
  size_t i = 0;
  for (; i + 8 <= m; i += 8) {
    uint64_t text, key;
    memcpy(&text, p + i, 8);
    memcpy(&key, k + i, 8);
    if (uint64_t differ = fold8(text) ^ key) {
      // The first differing byte in memory order sits at the low end of the word on little-endian
      // machines. A difference in byte 3 of the second eight makes i 11 and adds 12 to work_.
      i += (std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                       : std::countl_zero(differ)) /
           8;
      work_ += i + 1;
      return false;
    }
  }
  for (; i < m; ++i)
    if (fold(p[i]) != static_cast<unsigned char>(k[i])) {
      work_ += i + 1;
      return false;
    }
  return true;
}

bool key_finder::over_budget(const char* from, const char* at) const {
  return work_ > free_work + passed_ + static_cast<size_t>(at - from);
}

const char* key_finder::passed(const char* from, const char* to) {
  passed_ += to - from;
  return to;
}

const char* key_finder::find_linear(const char* from, const char* end) {
  const size_t m = key_.size();
  const auto* key = reinterpret_cast<const unsigned char*>(key_.data());
  const size_t* border = border_.data();
  // k counts the key bytes matched by the text just before p. A mismatch shortens k through the
  // borders, so p never moves back.
  size_t k = 0;
  for (const char* p = from; p < end; ++p) {
    unsigned char c = fold(*p);
    while (k && c != key[k]) k = border[k - 1];
    if (c == key[k] && ++k == m) return passed(from, p + 1 - m);
  }
  passed(from, end);
  return nullptr;
}

#if ZFN_X86

const char* key_finder::find_sse2(const char* from, const char* last, const char** gave_up) {
  const __m128i first_mask = _mm_set1_epi8(static_cast<char>(first_mask_));
  const __m128i first_value = _mm_set1_epi8(static_cast<char>(first_value_));
  const __m128i far_mask = _mm_set1_epi8(static_cast<char>(far_mask_));
  const __m128i far_value = _mm_set1_epi8(static_cast<char>(far_value_));
  const char* p = from;
  // With p + 15 <= last, all 16 starts fit, and the load at p + far_ ends no later than the last
  // byte before end.
  for (; last - p >= 15; p += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + far_));
    __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, first_mask), first_value),
                               _mm_cmpeq_epi8(_mm_or_si128(b, far_mask), far_value));
    // Lowest bit first, so the earliest position in the block wins.
    for (unsigned bits = _mm_movemask_epi8(eq); bits; bits &= bits - 1)
      if (matches_at(p + __builtin_ctz(bits))) return passed(from, p + __builtin_ctz(bits));
    // Asked only after the whole block has been checked, so resuming at p + 16 cannot skip a hit.
    if (over_budget(from, p + 16)) {
      *gave_up = passed(from, p + 16);
      return nullptr;
    }
  }
  for (; p <= last; ++p) {
    if ((static_cast<unsigned char>(p[0]) | first_mask_) == first_value_ &&
        (static_cast<unsigned char>(p[far_]) | far_mask_) == far_value_ && matches_at(p))
      return passed(from, p);
    if (over_budget(from, p + 1)) {
      *gave_up = passed(from, p + 1);
      return nullptr;
    }
  }
  passed(from, p);
  return nullptr;
}

__attribute__((target("avx2"))) const char* key_finder::find_avx2(const char* from,
                                                                  const char* last,
                                                                  const char** gave_up) {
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
      if (matches_at(p + __builtin_ctz(bits))) return passed(from, p + __builtin_ctz(bits));
    if (over_budget(from, p + 32)) {
      *gave_up = passed(from, p + 32);
      return nullptr;
    }
  }
  // The narrower search is compiled without AVX: leaving the upper halves
  // of the vector registers in use would cost it dearly on every
  // instruction (the compiler does not clear them before a tail call).
  _mm256_zeroupper();
  // The bytes before p are counted here because find_sse2 counts only from its own start.
  return find_sse2(passed(from, p), last, gave_up);
}

#else

// Without vector instructions this gives up at once, and find runs find_linear over the whole
// stretch.
const char* key_finder::find_sse2(const char* from, const char* last, const char** gave_up) {
  *gave_up = from;
  return nullptr;
}

const char* key_finder::find_avx2(const char* from, const char* last, const char** gave_up) {
  return find_sse2(from, last, gave_up);
}

#endif

const char* key_finder::find(const char* from, const char* end) {
  if (end - from < static_cast<ptrdiff_t>(key_.size())) return nullptr;
  if (key_.empty()) return from;
  // Only the balance of earlier calls counts here. Linear searches add to passed_ but not to
  // work_, so the vector search comes back in time.
  if (over_budget(from, from)) return find_linear(from, end);
  const char* last = end - key_.size();  // the last position the key fits at
  const char* gave_up = nullptr;
  // A stretch shorter than one wide vector (a name, mostly) goes straight to
  // the narrower search.
  const char* hit = use_avx2_ && last - from >= 31 ? find_avx2(from, last, &gave_up)
                                                   : find_sse2(from, last, &gave_up);
  return gave_up ? find_linear(gave_up, end) : hit;
}
