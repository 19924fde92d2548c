// How the record of use weighs a directory's visits: each visit counts one,
// halved for every week since it was made. All sums age alike, so that the
// order of two directories by their sums is the same at any moment.
#pragma once

#include <cstdint>

// A week, in seconds.
constexpr double half_life_s = 7 * 24 * 3600.0;

// A directory's visits as one number: log2 of the sum of 2^(t / half_life_s)
// over the times t of its visits (seconds since the epoch). A higher level
// is more use, whatever the moment it is compared at.
using use_level = double;

// The level of one visit at time t.
use_level visit_level(double t);

// The level of the visits of two levels together.
use_level joined_level(use_level a, use_level b);

// log2 of what the visits of level `l` are worth at time `now`, in visits:
// 0 for one visit made at `now`, -1 for one made a week before.
double worth_at(use_level l, double now);

// A directory whose visits are worth less than this is forgotten: a lone
// visit, four weeks after it was made.
constexpr double forgotten_below = -4;

// The key of use_keys for level `l` at `now`: above 0, and in the order of
// the levels, to within a tenth of a second of one visit's time.
uint32_t use_key(use_level l, double now);

// The time now, in seconds since the epoch, as the record counts it.
double clock_now();
