// Finding names in a table of names: by their byte order, for a key they
// begin with, and by the runs of three bytes they hold, for a key that may
// stand anywhere in them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "names/name_table.h"

// The first name at or after `key` in the table's byte order, or, with
// `prefix`, the first after all the names that begin with it. Returns
// names() when there is none (or the table proves damaged: damaged() says).
size_t first_name(name_table& t, std::string_view key, bool prefix);

// The names in which `key` (folded, not empty, no line feed) first occurs
// past their first byte, with their weights (2 and more, below no_match),
// in `weighed`, and how many entries they have in `entries`: found through
// the runs of three bytes the names hold when the key has three bytes or
// more, else by weighing every name, side by side where there are many.
// The names [skip_lo, skip_hi), those that begin with the key, are left
// out. Returns false when the table proves damaged. Throws std::bad_alloc.
bool weigh_names(name_table& t, std::string_view key, size_t skip_lo, size_t skip_hi,
                 std::vector<std::pair<int32_t, uint32_t>>& weighed, uint64_t& entries);

// The names that may hold `key` (folded, three bytes or more): those in
// whose buckets all its runs of three bytes are, as far as a few lists
// tell, ascending. Every name that holds the key is among them. Returns
// false when the table proves damaged. Throws std::bad_alloc.
bool gram_candidates(name_table& t, std::string_view key, std::vector<uint32_t>& out);
