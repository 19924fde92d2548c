#include "frontend/cache_feed.h"

#include <cstring>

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
    reset(*it);
    it->ready.store(0, std::memory_order_relaxed);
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
    ring_.publish();
    ring_.flush();
    pool_.wake(1);
    return true;
  }

 private:
  static void reset(item& it) {
    it.what = visit::skip;
    it.same = it.plain = false;
    it.node = nullptr;
  }

  void publish() {
    if (ring_.publish()) pool_.items_fed();
  }

  item_ring& ring_;
  walk_pool& pool_;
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
      --depth;
      continue;
    }
    path.resize(d.path_len);
    if (path.size() != 1) path += '/';
    path += k.name;
    if (path.size() > size_t(max_path) || !rr.next(r)) {
      broken = true;
      return true;
    }
    if (!f.record(r, path, depth, root.dev)) return false;
    if (r.entered) enter();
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
