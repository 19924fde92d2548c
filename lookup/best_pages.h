// The candidates of an index read whole, as pages: a big index is read for
// its best candidates alone, and read again for those after them when the
// pages reach them, so that the first page costs one pass over the index
// and little memory however many candidates there are.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <memory>

#include "lookup/candidate_pages.h"
#include "lookup/index_reader.h"
#include "lookup/read_status.h"
#include "lookup/used_first.h"

// How many candidates the first reading of a big index keeps; each later
// reading keeps twice as many as the one before, up to most_kept.
constexpr size_t first_kept = 1024, most_kept = size_t{1} << 16;

// Reads the index open as `fd` (at its start, `st` its fstat) for the key
// `search` (cut and folded by schnipp) as read_index_fd reads it, and sets
// `pages` to its candidates. A regular file of `big` bytes or more is read
// for its best `keep` candidates, all of them counted; the pages after
// those read it again, through a descriptor of their own, while it stands
// as it was first read (they cannot be had once it changed). Anything else
// is read whole and sorted at once. With `enough`, the reading of a big
// file may stop once it has met that many candidates: the pages then count
// no further than that (count_upto of more is -1), and give no page.
// With `used`, the candidates it gives a use come first among their equals
// in weight (used_first). Returns what read_index_fd returns; `pages` is
// set on ok alone. `fd` stays the caller's. Throws std::bad_alloc.
read_status read_index_pages(int fd, const struct stat& st, const char* search,
                             std::unique_ptr<candidate_pages>& pages, size_t keep = first_kept,
                             off_t big = min_mapped_bytes, size_t enough = 0,
                             used_candidates* used = nullptr);
