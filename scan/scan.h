// The walk of a scan: every directory below the roots, written to the index
// in one fixed order (the roots in turn, each directory before its
// subdirectories, these in byte order), the same whatever the number of
// threads and whatever the last scan's cache held.
#pragma once

#include <string>
#include <vector>

#include "scan/progress.h"
#include "scan/tree_cache.h"
#include "scan/walk.h"

struct scan_job {
  std::vector<std::string> roots;  // absolute, free of symbolic links, indexable
  const excludes* ex = nullptr;
  unsigned workers = 0;  // threads beside the caller's, which then does all
  // The last scan's cache, from which the directories that did not change
  // are taken; null for a full scan.
  const tree_cache_reader* cache = nullptr;
};

// Where the walk's bytes go, in pieces.
class byte_sink {
 public:
  virtual ~byte_sink() = default;
  // Takes the next bytes; false on an error, which ends the walk.
  virtual bool write(const char* p, size_t n) = 0;
};

enum class scan_outcome {
  done,
  sink_failed,   // a sink failed, which ended the walk early
  cache_broken,  // the cache's records were not as they should be: the walk
                 // ended early, and a walk without the cache gives the index
};

// Walks the roots of `job`, each once (the same tree mounted twice is walked
// at its first root), writing every directory that lies on the root's
// filesystem: one index line each to `index`, and the records for the next
// scan's cache through `cache` to `cache_out`, finished. A directory on
// another filesystem is written but not entered; a root met inside another
// root is left to its own walk; a directory that cannot be read is written
// and not entered, without a message. Returns the counts, which hold only
// when `outcome` is done.
scan_counts run_scan(const scan_job& job, byte_sink& index, tree_cache_writer& cache,
                     byte_sink& cache_out, progress& prog, scan_outcome& outcome);
