// The feed of a rescan: the records of the last scan's cache, handed to the
// workers and the walk as items, in the walk's own order; sibling leaves in
// runs, as one item.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "scan/scan_work.h"
#include "scan/tree_cache.h"

struct walk_root {
  std::string path;  // absolute, with slashes
  dev_t dev = 0;
};

// The roots the walk visits, in order: each that can be looked at, once.
// Every root's device and inode go into `ids`.
std::vector<walk_root> walk_roots(const std::vector<std::string>& roots, root_set& ids);

// Feeds `ring` with, for each of `roots` in turn, the items of its records in
// `cache` (none when the cache has no records of it), then an item that ends
// the root; an item that says the records are broken ends them early. Wakes
// `pool` as items come. Returns when all are fed or the ring is closed.
void feed_cache(const tree_cache_reader& cache, const std::vector<walk_root>& roots,
                item_ring& ring, walk_pool& pool);
