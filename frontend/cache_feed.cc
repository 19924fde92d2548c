#include "frontend/cache_feed.h"

#include <cstring>

#include "lookup/wgtpth.h"

namespace {

// Wakes the workers once for a handful of items rather than for each.
constexpr int wake_every = 8;

class feeder {
 public:
  feeder(item_ring& ring, walk_pool& pool) : ring_(ring), pool_(pool) {}

  // Feeds one record as an item; false once the ring is closed.
  bool record(const cache_record& r, const std::string& path, uint32_t depth, dev_t dev) {
    char* room;
    size_t n = path.size() + 1 + r.kid_bytes.size() + r.kids;
    item* it = ring_.next_slot(n, room);
    if (!it) return false;
    memcpy(room, path.c_str(), path.size() + 1);
    memcpy(room + path.size() + 1, r.kid_bytes.data(), r.kid_bytes.size());
    it->kind = r.entered ? item::entered : item::not_entered;
    it->is_root = depth == 0;
    it->depth = depth;
    it->walk_dev = dev;
    it->cached = r.st;
    it->path = room;
    it->kids = room + path.size() + 1;
    it->kids_len = r.kid_bytes.size();
    it->nkids = r.kids;
    it->cls = reinterpret_cast<name_class*>(room + path.size() + 1 + r.kid_bytes.size());
    reset(*it);
    it->ready.store(0);
    publish();
    return true;
  }

  // Feeds an item that is ready as it stands.
  bool mark(item::kind_t kind) {
    char* room;
    item* it = ring_.next_slot(0, room);
    if (!it) return false;
    it->kind = kind;
    it->nkids = 0;
    reset(*it);
    it->ready.store(1);
    publish();
    pool_.wake(wake_every);
    return true;
  }

 private:
  static void reset(item& it) {
    it.what = visit::skip;
    it.same = false;
    it.node = nullptr;
  }

  void publish() {
    ring_.publish();
    if (++fed_ % wake_every == 0) pool_.wake(wake_every);
  }

  item_ring& ring_;
  walk_pool& pool_;
  unsigned fed_ = 0;
};

// One directory whose records are being fed: the kids still to come.
struct open_dir {
  size_t path_len;
  std::string kid_bytes;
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
  std::vector<open_dir> open;
  if (r.entered) open.push_back({path.size(), std::move(r.kid_bytes)});
  while (!open.empty()) {
    open_dir& d = open.back();
    const char* p = d.kid_bytes.data() + d.next;
    const char* end = d.kid_bytes.data() + d.kid_bytes.size();
    cached_kid k{};
    while (p < end && !(k = next_kid(p)).has_record) {
    }
    d.next = p - d.kid_bytes.data();
    if (!k.has_record) {
      open.pop_back();
      continue;
    }
    path.resize(d.path_len);
    if (path != "/") path += '/';
    path += k.name;
    if (path.size() > size_t(max_path) || !rr.next(r)) {
      broken = true;
      return true;
    }
    if (!f.record(r, path, open.size(), root.dev)) return false;
    if (r.entered) open.push_back({path.size(), std::move(r.kid_bytes)});
  }
  return true;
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
