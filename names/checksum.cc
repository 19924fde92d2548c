/*
 * Hashes 32-byte blocks in four separate lanes, folds the lanes into one value, then takes in the
 * leftover words and single bytes and stirs the high bits down into the low ones.
 */
#include "names/checksum.h"

#include <bit>
#include <cstring>

namespace {

constexpr uint64_t p1 = 0x9E3779B185EBCA87, p2 = 0xC2B2AE3D27D4EB4F, p3 = 0x165667B19E3779F9,
                   p4 = 0x85EBCA77C2B2AE63, p5 = 0x27D4EB2F165667C5;

inline uint64_t word(const unsigned char* p) {
  uint64_t w;
  memcpy(&w, p, 8);
  // Words count as little-endian on either kind of machine, so a table's sums do not depend on the
  // byte order of the reader.
  return std::endian::native == std::endian::little ? w : __builtin_bswap64(w);
}

inline uint64_t mix(uint64_t acc, uint64_t w) {
  return std::rotl(acc + w * p2, 31) * p1;
}

inline uint64_t merge(uint64_t h, uint64_t lane) {
  return (h ^ mix(0, lane)) * p1 + p4;
}

}  // namespace

uint64_t checksum(const void* data, size_t n, uint64_t seed) {
  const auto* p = static_cast<const unsigned char*>(data);
  const unsigned char* const end = p + n;
  uint64_t h;
  if (n >= 32) {
    uint64_t a = seed + p1 + p2, b = seed + p2, c = seed, d = seed - p1;
    for (; end - p >= 32; p += 32) {
      a = mix(a, word(p));
      b = mix(b, word(p + 8));
      c = mix(c, word(p + 16));
      d = mix(d, word(p + 24));
    }
    h = std::rotl(a, 1) + std::rotl(b, 7) + std::rotl(c, 12) + std::rotl(d, 18);
    h = merge(merge(merge(merge(h, a), b), c), d);
  } else {
    h = seed + p5;
  }
  h += n;
  // With n = 45, one block of 32 leaves 13 bytes: one word here, then five single bytes below.
  for (; end - p >= 8; p += 8) h = std::rotl(h ^ mix(0, word(p)), 27) * p1 + p4;
  for (; p < end; ++p) h = std::rotl(h ^ (*p * p5), 11) * p1;
  h ^= h >> 33;
  h *= p2;
  h ^= h >> 29;
  h *= p3;
  return h ^ (h >> 32);
}
