#include "use/use_score.h"

#include <algorithm>
#include <cmath>
#include <ctime>

use_level visit_level(double t) {
  return t / half_life_s;
}

use_level joined_level(use_level a, use_level b) {
  // log2(2^a + 2^b), without the powers, which would overflow.
  const double high = std::max(a, b), low = std::min(a, b);
  return high + std::log2(1 + std::exp2(low - high));
}

double worth_at(use_level l, double now) {
  return l - now / half_life_s;
}

uint32_t use_key(use_level l, double now) {
  // log2 of the worth in [-64, 64), which holds anything a record keeps,
  // in steps of 2^-25: a tenth of a second of a visit's time.
  const double scaled = (worth_at(l, now) + 64) * 0x1p25;
  if (!(scaled >= 0)) return 1;
  return static_cast<uint32_t>(std::min(scaled, 4294967294.0)) + 1;
}

double clock_now() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}
