#include "scan/index_scan.h"

#include <cerrno>

#include "names/table_writer.h"
#include "scan/scan.h"

namespace {

// The index's bytes: an error ends the walk.
struct index_sink : byte_sink {
  explicit index_sink(replaced_file& f) : file(f) {}
  bool write(const char* p, size_t n) override { return file.write(p, n); }
  replaced_file& file;
};

// The cache's bytes: an error costs the next scan its shortcut, and the walk
// goes on for the index.
struct cache_sink : byte_sink {
  explicit cache_sink(replaced_file* f) : file(f) {}
  bool write(const char* p, size_t n) override {
    if (file) file->write(p, n);
    return true;
  }
  replaced_file* file;
};

}  // namespace

bool index_scan::open(const std::string& index, const timespec& start, bool use_cache) {
  index_ = index;
  use_cache_ = use_cache;
  cache_path_ = tree_cache_path(index);
  start_ = start;
  who_ = reader_id::of_process();
  if (!index_file_.open(index, {}, true)) return false;
  tree_cache_writer w(trust_line_of(start.tv_sec), who_);
  caching_ = cache_file_.open(cache_path_, w.header());
  return true;
}

const char* index_scan::index_temp() const {
  return *index_file_.temp_name() ? index_file_.temp_name() : nullptr;
}

const char* index_scan::cache_temp() const {
  return caching_ && *cache_file_.temp_name() ? cache_file_.temp_name() : nullptr;
}

bool index_scan::run(const std::vector<std::string>& roots, const excludes& ex, unsigned workers,
                     progress& prog, scan_counts& counts, bool& cache_kept, build_status& table) {
  int64_t trust_line = trust_line_of(start_.tv_sec);
  tree_cache_reader last;
  scan_job job;
  job.roots = roots;
  job.ex = &ex;
  job.workers = workers;
  had_cache_ = use_cache_ && last.open(cache_path_, who_, start_.tv_sec);
  if (had_cache_) job.cache = &last;

  index_sink to_index(index_file_);
  cache_sink to_cache(caching_ ? &cache_file_ : nullptr);
  scan_outcome outcome;
  for (;;) {
    tree_cache_writer writer(trust_line, who_);
    counts = run_scan(job, to_index, writer, to_cache, prog, outcome);
    if (outcome != scan_outcome::cache_broken) break;
    // The cache passed its checks but its records do not hold together: a
    // walk without it writes everything anew.
    job.cache = nullptr;
    had_cache_ = false;
    if (!index_file_.rewind()) return false;
    if (caching_ && !cache_file_.rewind()) caching_ = false;
    to_cache.file = caching_ ? &cache_file_ : nullptr;
  }
  prog.clear();
  // A walk cut short by a write error leaves both old files in place; the
  // error stays with the new index, whose commit reports it.
  const replaced_file::outcome written = index_file_.commit(true);
  if (written == replaced_file::outcome::failed) return false;
  timespec line{trust_line, 0};
  cache_kept = caching_ && cache_file_.commit(false, &line) != replaced_file::outcome::failed;
  // The table of names follows the index it describes; an index that came
  // out the same keeps its table where that matches it. A signal meanwhile
  // ends the scan once the table is in place.
  table = build_status::built;
  if (written != replaced_file::outcome::unchanged || !table_matches(index_)) {
    ending_signals_held held;
    table = write_table_for(index_);
  }
  return true;
}
