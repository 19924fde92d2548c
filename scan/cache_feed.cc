#include "scan/cache_feed.h"

#include <sys/stat.h>

#include <cstring>
#include <new>
#include <vector>

#include "lookup/wgtpth.h"

namespace {

class feeder {
 public:
  feeder(item_ring& ring, walk_pool& pool) : ring_(ring), pool_(pool) {}

  // Feeds one record as an item; false once the ring is closed. Its room
  // holds the path, space for its index line, the record, and its classes.
  bool record(const cache_record& r, const std::string& path, uint32_t depth, dev_t dev) {
    char* room;
    size_t p = path.size() + 1, l = path.size() + 2;
    item* it = ring_.next_slot(p + l + r.raw.size() + r.kids, room);
    if (!it) return false;
    memcpy(room, path.c_str(), p);
    memcpy(room + p + l, r.raw.data(), r.raw.size());
    it->kind = r.entered ? item::entered : item::not_entered;
    it->is_root = depth == 0;
    it->depth = depth;
    it->walk_dev = dev;
    it->cached = r.st;
    it->path = room;
    it->line = room + p;
    it->rec = room + p + l;
    it->rec_len = r.raw.size();
    it->kids = it->rec + r.kids_at;
    it->kids_len = r.raw.size() - r.kids_at;
    it->nkids = r.kids;
    it->cls = reinterpret_cast<name_class*>(room + p + l + r.raw.size());
    reset(*it, 1);
    it->ready.store(0, std::memory_order_relaxed);
    publish();
    return true;
  }

  // Adds the leaf `r` named `name` to the run of leaves of `parent` that is
  // being gathered; false once the ring is closed (a full run is fed).
  bool add_leaf(const cache_record& r, std::string_view name, const std::string& parent,
                uint32_t depth, dev_t dev) {
    if (run_.empty()) {
      run_parent_ = parent;
      run_depth_ = depth;
      run_dev_ = dev;
    }
    leaf l;
    l.cached = r.st;
    l.name_at = run_names_.size();
    l.name_len = name.size();
    l.rec_at = run_recs_.size();
    l.rec_len = r.raw.size();
    run_names_.append(name);
    run_recs_.append(r.raw);
    run_.push_back(l);
    return run_.size() < run_most || end_run();
  }

  // Feeds the run of leaves gathered, if any: one alone as an item of its
  // own. False once the ring is closed.
  bool end_run() {
    if (run_.empty()) return true;
    bool ok = run_.size() == 1 ? one_leaf() : leaves();
    run_.clear();
    run_names_.clear();
    run_recs_.clear();
    return ok;
  }

  // Feeds an item that needs no work: the thread that takes it only says it
  // is ready.
  bool mark(item::kind_t kind) {
    char* room;
    item* it = ring_.next_slot(0, room);
    if (!it) return false;
    it->kind = kind;
    it->nkids = 0;
    reset(*it, 1);
    it->ready.store(0, std::memory_order_relaxed);
    ring_.publish();
    ring_.flush();
    pool_.wake(1);
    return true;
  }

 private:
  // A run longer than this is fed in parts, so that one item stays a few
  // tens of microseconds of a worker's time.
  static constexpr size_t run_most = 32;

  bool one_leaf() {
    cache_record r;
    r.entered = true;
    r.st = run_[0].cached;
    r.raw = run_recs_;
    r.kids_at = r.raw.size();
    std::string path = run_parent_;
    if (path != "/") path += '/';
    path += run_names_;
    return record(r, path, run_depth_, run_dev_);
  }

  // The room of leaves: their parent's path, their names, their records,
  // space for their lines, and their leaf entries.
  bool leaves() {
    size_t parent = run_parent_ == "/" ? 0 : run_parent_.size();
    size_t lines = 0;
    for (const leaf& l : run_) lines += parent + 1 + l.name_len + 1;
    size_t p = run_parent_.size() + 1, head = p + run_names_.size() + run_recs_.size() + lines;
    size_t pad = (alignof(leaf) - head % alignof(leaf)) % alignof(leaf);
    char* room;
    item* it = ring_.next_slot(head + pad + run_.size() * sizeof(leaf) + alignof(leaf), room);
    if (!it) return false;
    // The arena's pieces start anywhere: the entries find their alignment.
    pad = (alignof(leaf) - (uintptr_t(room) + head) % alignof(leaf)) % alignof(leaf);
    memcpy(room, run_parent_.c_str(), p);
    memcpy(room + p, run_names_.data(), run_names_.size());
    memcpy(room + p + run_names_.size(), run_recs_.data(), run_recs_.size());
    it->kind = item::leaves;
    it->is_root = false;
    it->depth = run_depth_;
    it->walk_dev = run_dev_;
    it->path = room;
    it->kids = room + p;
    it->kids_len = run_names_.size();
    it->nkids = run_.size();
    it->rec = room + p + run_names_.size();
    it->rec_len = run_recs_.size();
    it->line = room + p + run_names_.size() + run_recs_.size();
    it->each = reinterpret_cast<leaf*>(room + head + pad);
    size_t at = 0;
    for (size_t j = 0; j < run_.size(); ++j) {
      leaf& l = *new (it->each + j) leaf(run_[j]);
      l.line_at = at;
      l.line_len = parent + 1 + l.name_len + 1;
      at += l.line_len;
    }
    it->line_len = at;
    reset(*it, run_.size());
    it->ready.store(0, std::memory_order_relaxed);
    publish();
    return true;
  }

  // What the worker sets, as it is before, and the stats it will cost.
  static void reset(item& it, uint32_t cost) {
    it.what = visit::skip;
    it.same = it.plain = false;
    it.node = nullptr;
    it.cost.store(cost, std::memory_order_relaxed);
  }

  void publish() {
    if (ring_.publish()) pool_.items_fed();
  }

  item_ring& ring_;
  walk_pool& pool_;
  std::vector<leaf> run_;
  std::string run_parent_, run_names_, run_recs_;
  uint32_t run_depth_ = 0;
  dev_t run_dev_ = 0;
};

// One directory whose records are being fed: the kids still to come, in its
// record.
struct open_dir {
  size_t path_len = 0;
  std::string raw;
  size_t next = 0;
};

// Feeds the records of one root in the order of the walk: each directory,
// then the subtree of each kid that has a record. False when the ring is
// closed; `broken` when the records are not as they should be.
bool feed_root(record_reader& rr, const walk_root& root, feeder& f, bool& broken) {
  cache_record r;
  if (!rr.next(r)) {
    broken = true;
    return true;
  }
  std::string path = root.path;
  if (!f.record(r, path, 0, root.dev)) return false;
  // The levels keep their buffers from one directory to the next.
  std::vector<open_dir> open(1);
  size_t depth = 0;
  auto enter = [&] {
    if (open.size() == depth) open.emplace_back();
    open_dir& d = open[depth++];
    d.path_len = path.size();
    d.raw.swap(r.raw);
    d.next = r.kids_at;
  };
  if (r.entered) enter();
  while (depth > 0) {
    open_dir& d = open[depth - 1];
    const char* p = d.raw.data() + d.next;
    const char* end = d.raw.data() + d.raw.size();
    cached_kid k{};
    while (p < end && !(k = next_kid(p)).has_record) {
    }
    d.next = p - d.raw.data();
    if (!k.has_record) {
      // The leaves gathered below it come before what follows it.
      if (!f.end_run()) return false;
      --depth;
      continue;
    }
    path.resize(d.path_len);
    if (path.size() > size_t(max_path) - 1 - k.name.size() || !rr.next(r)) {
      broken = true;
      return f.end_run();
    }
    if (r.entered && r.kids == 0) {
      if (!f.add_leaf(r, k.name, path, depth, root.dev)) return false;
      continue;
    }
    if (!f.end_run()) return false;
    if (path.size() != 1) path += '/';
    path += k.name;
    if (!f.record(r, path, depth, root.dev)) return false;
    if (r.entered) enter();
  }
  return f.end_run();
}

}  // namespace

void feed_cache(const tree_cache_reader& cache, const std::vector<walk_root>& roots,
                item_ring& ring, walk_pool& pool) {
  feeder f(ring, pool);
  for (const walk_root& root : roots) {
    uint64_t off, len;
    if (cache.find(root.path, root.dev, off, len)) {
      record_reader rr(cache.fd(), off, len);
      bool broken = false;
      if (!feed_root(rr, root, f, broken)) break;
      if (broken && !f.mark(item::broken)) break;
    }
    if (!f.mark(item::root_end)) break;
  }
  ring.end_feed();
  pool.wake(UINT32_MAX);
}

std::vector<walk_root> walk_roots(const std::vector<std::string>& roots, root_set& ids) {
  std::vector<walk_root> out;
  for (const std::string& r : roots) {
    struct stat st;
    if (stat(r.c_str(), &st) != 0) continue;
    std::pair<dev_t, ino_t> id(st.st_dev, st.st_ino);
    bool seen = ids.has(id.first, id.second);
    ids.ids.push_back(id);
    // The same root twice, or two mounts of one tree, would be written twice.
    if (!seen) out.push_back({r, st.st_dev});
  }
  return out;
}
