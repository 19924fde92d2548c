// A scan from start to end: the new index and its cache written beside the
// old ones from a walk that takes from the old cache what did not change,
// then put in place, the index first.
#pragma once

#include <time.h>

#include <string>
#include <vector>

#include "index/replaced_file.h"
#include "names/table_build.h"
#include "scan/progress.h"
#include "scan/tree_cache.h"
#include "scan/walk.h"

class index_scan {
 public:
  // Makes the new files beside `index`, for a scan that started at `start`
  // (taken before anything else of the scan). Without `use_cache` the last
  // scan's cache is not read, and every directory is. Returns false with
  // errno set when the new index cannot be made; a cache that cannot be made
  // only costs the next scan its shortcut.
  bool open(const std::string& index, const timespec& start, bool use_cache = true);

  // The temporary files, for a signal handler to remove; null when none.
  const char* index_temp() const;
  const char* cache_temp() const;

  // Walks `roots` with `workers` threads beside the caller's, putting the
  // new index in place (flushed to the disk), then the new cache, then the
  // index's table of names. Returns false with errno set when the index
  // cannot be written; it is then left as it was. `cache_kept` tells
  // whether the cache could be written too, `table` how the table came out
  // (built also when the one there matches the index still; on failed,
  // errno says why).
  bool run(const std::vector<std::string>& roots, const excludes& ex, unsigned workers,
           progress& prog, scan_counts& counts, bool& cache_kept, build_status& table);

  // Whether the walk could take from the last scan's cache.
  bool had_cache() const { return had_cache_; }

 private:
  std::string index_, cache_path_;
  timespec start_{};
  reader_id who_;
  replaced_file index_file_, cache_file_;
  bool caching_ = false;
  bool use_cache_ = true;
  bool had_cache_ = false;
};
