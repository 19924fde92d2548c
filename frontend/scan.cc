#include "frontend/scan.h"

#include <signal.h>
#include <sys/stat.h>

#include <thread>

#include "frontend/cache_feed.h"
#include "frontend/scan_work.h"

namespace {

// Large writes keep the kernel's share small.
constexpr size_t flush_size = 1 << 20;

// Where the kids of a directory from the cache are in the walk's hold: their
// kid bytes, then, for a directory that did not change, a class byte each.
struct held_kids {
  size_t at = 0;
  uint32_t len = 0, count = 0;
};

// The place of a directory read on the spot, next to the items about it.
std::string sortable_index(uint64_t v) {
  std::string s(8, '\0');
  for (int i = 8; i-- > 0; v >>= 8) s[i] = char(v);
  return s;
}

uint32_t count_records(const char* kids, uint32_t n) {
  uint32_t records = 0;
  for (uint32_t i = 0; i < n; ++i) records += next_kid(kids).has_record;
  return records;
}

class walker {
 public:
  walker(walk_pool& pool, item_ring* ring, byte_sink& index, tree_cache_writer& cache,
         byte_sink& cache_out, progress& prog)
      : pool_(pool),
        ring_(ring),
        index_(index),
        cache_(cache),
        cache_out_(cache_out),
        prog_(prog) {}

  void walk(const walk_root& root);
  // Gives back every item still to come, once the ring is closed.
  void drain();
  // Writes what is pending: the index's lines, and the cache's bytes once
  // there are many of them or when `all`.
  void flush(bool all);

  scan_counts counts;
  bool failed = false;

 private:
  void kid(std::string_view name, bool has_record, task* t);
  void below_task(task* t);
  void below_item(uint64_t i, bool line);
  void visit_cached(const stamp& st, held_kids h, dir_node* tasks);
  void visit_fresh(dir_node* n, held_kids cached);
  bool take_item(uint64_t& i);
  void skip_subtree();
  void write_line();
  void count(name_class c);

  walk_pool& pool_;
  item_ring* ring_;
  byte_sink& index_;
  tree_cache_writer& cache_;
  byte_sink& cache_out_;
  progress& prog_;
  std::string out_;
  std::string line_;  // the directory at hand as its index line, without the line end
  std::string path_;  // the same with slashes, as the disk knows it
  std::string held_;  // the kids of the open directories that came from the cache
  dev_t dev_ = 0;
  int depth_ = 0;       // of the directory whose kids are at hand, below the root
  uint64_t next_ = 0;   // the next item of the ring
  bool alive_ = false;  // the root's records still come, in step with the walk
  bool root_ended_ = false;
};

void walker::write_line() {
  ++counts.dirs;
  if (line_.empty())
    out_ += '\\';
  else
    out_ += line_;
  out_ += '\n';
  if (out_.size() >= flush_size) flush(false);
}

void walker::flush(bool all) {
  if (!out_.empty() && !failed) failed = !index_.write(out_.data(), out_.size());
  out_.clear();
  const std::string& c = cache_.pending();
  if (!c.empty() && (all || c.size() >= flush_size)) {
    if (!failed) failed = !cache_out_.write(c.data(), c.size());
    cache_.clear_pending();
  }
}

void walker::count(name_class c) {
  if (c == name_class::bad_name) ++counts.bad_names;
  if (c == name_class::too_long) ++counts.too_long;
}

bool walker::take_item(uint64_t& i) {
  if (!alive_ || !ring_->wait_made(next_)) {
    alive_ = false;
    return false;
  }
  pool_.finish(next_);
  item& it = ring_->at(next_);
  if ((it.kind == item::entered || it.kind == item::not_entered) && int(it.depth) == depth_ + 1) {
    i = next_++;
    return true;
  }
  // The end of the root's records, or records out of step with the walk:
  // the rest of the root is read afresh.
  dir_node* n = it.node;
  root_ended_ = it.kind == item::root_end;
  ring_->release(next_++);
  if (n) pool_.discard(n);
  alive_ = false;
  return false;
}

void walker::skip_subtree() {
  uint64_t i;
  if (!take_item(i)) return;
  item& it = ring_->at(i);
  uint32_t records = it.kind == item::entered ? count_records(it.kids, it.nkids) : 0;
  dir_node* n = it.node;
  ring_->release(i);
  if (n) pool_.discard(n);
  ++depth_;
  for (uint32_t k = 0; k < records; ++k) skip_subtree();
  --depth_;
}

void walker::kid(std::string_view name, bool has_record, task* t) {
  size_t line_len = line_.size(), path_len = path_.size();
  line_ += '\\';
  line_ += name;
  if (path_ != "/") path_ += '/';
  path_ += name;
  uint64_t i;
  if (has_record && take_item(i))
    below_item(i, true);
  else
    below_task(t);
  line_.resize(line_len);
  path_.resize(path_len);
}

void walker::below_task(task* t) {
  visit what;
  dir_node* n;
  if (t) {
    pool_.finish(*t);
    what = t->what;
    n = t->result;
    t->result = nullptr;
  } else {
    n = pool_.read_here(path_, dev_, depth_ < 0, what, sortable_index(next_));
  }
  if (what != visit::skip && depth_ >= 0) write_line();
  if (what != visit::enter) {
    cache_.not_entered();
    return;
  }
  ++depth_;
  visit_fresh(n, {});
  --depth_;
}

void walker::below_item(uint64_t i, bool line) {
  item& it = ring_->at(i);
  visit what = it.what;
  dir_node* n = it.node;
  if (what != visit::enter) {
    uint32_t records = it.kind == item::entered ? count_records(it.kids, it.nkids) : 0;
    ring_->release(i);
    if (n) pool_.discard(n);
    if (what == visit::line && line) write_line();
    cache_.not_entered();
    ++depth_;
    for (uint32_t k = 0; k < records; ++k) skip_subtree();
    --depth_;
    return;
  }
  // The item's room goes back to the feed at once; what the walk needs of
  // it below is held here.
  held_kids h{held_.size(), it.kids_len, it.nkids};
  held_.append(it.kids, it.kids_len);
  bool same = it.same;
  stamp st = it.st;
  if (same) held_.append(reinterpret_cast<const char*>(it.cls), it.nkids);
  ring_->release(i);
  if (line) write_line();
  ++depth_;
  if (same)
    visit_cached(st, h, n);
  else
    visit_fresh(n, h);
  --depth_;
  held_.resize(h.at);
}

void walker::visit_cached(const stamp& st, held_kids h, dir_node* tasks) {
  prog_.tick(counts.dirs, path_);
  cache_.entered(st, h.count);
  const char* p = held_.data() + h.at;
  const char* cls = p + h.len;
  for (uint32_t k = 0; k < h.count; ++k)
    cache_.kid(next_kid(p).name, name_class(cls[k]) == name_class::ok);
  size_t off = 0;
  for (uint32_t k = 0; k < h.count && !failed; ++k) {
    // The hold moves as kids below are taken in: look it up anew each time.
    const char* kp = held_.data() + h.at + off;
    cached_kid c = next_kid(kp);
    off = kp - (held_.data() + h.at);
    auto cl = name_class(held_[h.at + h.len + k]);
    if (cl != name_class::ok) {
      count(cl);
      if (c.has_record) skip_subtree();
      continue;
    }
    task* t = tasks && tasks->task_of[k] ? &tasks->tasks[tasks->task_of[k] - 1] : nullptr;
    kid(c.name, c.has_record, t);
  }
  if (tasks) pool_.discard(tasks);
}

void walker::visit_fresh(dir_node* n, held_kids cached) {
  prog_.tick(counts.dirs, path_);
  ++counts.read;
  size_t subs = n->subs.size();
  cache_.entered(n->st, subs);
  for (size_t i = 0; i < subs; ++i) cache_.kid(n->subs[i], n->cls[i] == name_class::ok);
  // The last scan's kids, in the same order: the one at hand is read from
  // the hold anew each time, as the hold moves when kids below are taken in.
  size_t off = 0;
  uint32_t left = cached.count;
  auto peek = [&] {
    const char* kp = held_.data() + cached.at + off;
    return next_kid(kp);
  };
  auto pass = [&] {
    off += 2 + (unsigned char)held_[cached.at + off];
    --left;
  };
  for (size_t i = 0; i < subs && !failed; ++i) {
    std::string_view name = n->subs[i];
    // Kids of the last scan that are gone, or no directories any more.
    while (left && peek().name < name) {
      bool rec = peek().has_record;
      pass();
      if (rec) skip_subtree();
    }
    bool has_record = false;
    if (left && peek().name == name) {
      has_record = peek().has_record;
      pass();
    }
    if (n->cls[i] != name_class::ok) {
      count(n->cls[i]);
      if (has_record) skip_subtree();
      continue;
    }
    task* t = n->task_of[i] ? &n->tasks[n->task_of[i] - 1] : nullptr;
    kid(name, has_record, t);
  }
  while (left && !failed) {
    bool rec = peek().has_record;
    pass();
    if (rec) skip_subtree();
  }
  pool_.discard(n);
}

void walker::walk(const walk_root& root) {
  path_ = root.path;
  line_.clear();
  if (root.path != "/")
    for (char ch : root.path) line_ += ch == '/' ? '\\' : ch;
  dev_ = root.dev;
  depth_ = -1;
  alive_ = ring_ != nullptr;
  root_ended_ = false;
  write_line();
  cache_.begin_root(root.path, root.dev);
  uint64_t i;
  if (take_item(i))
    below_item(i, false);
  else
    below_task(nullptr);
  // Whatever of the root's records the walk did not need.
  while (ring_ && !root_ended_ && ring_->wait_made(next_)) {
    pool_.finish(next_);
    item& it = ring_->at(next_);
    dir_node* n = it.node;
    root_ended_ = it.kind == item::root_end;
    ring_->release(next_++);
    if (n) pool_.discard(n);
  }
  cache_.end_root();
}

void walker::drain() {
  while (ring_->wait_made(next_)) {
    pool_.finish(next_);
    dir_node* n = ring_->at(next_).node;
    ring_->release(next_++);
    if (n) pool_.discard(n);
  }
}

// The roots the walk visits: each that can be looked at, once.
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

}  // namespace

scan_counts run_scan(const scan_job& job, byte_sink& index, tree_cache_writer& cache,
                     byte_sink& cache_out, progress& prog, bool& ok) {
  walk_setup setup;
  setup.ex = job.ex;
  std::vector<walk_root> roots = walk_roots(job.roots, setup.roots);
  if (job.cache) setup.trust_line = job.cache->trust_line();
  std::unique_ptr<item_ring> ring(job.cache ? new item_ring : nullptr);
  // The threads take no signals: the caller's handler runs in the caller's.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  walk_pool pool(setup, ring.get(), job.workers);
  std::thread feed;
  if (ring) feed = std::thread([&] { feed_cache(*job.cache, roots, *ring, pool); });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);

  walker w(pool, ring.get(), index, cache, cache_out, prog);
  for (const walk_root& r : roots) {
    if (w.failed) break;
    w.walk(r);
  }
  if (ring) {
    ring->close();
    w.drain();
    feed.join();
  }
  cache.finish();
  w.flush(true);
  ok = !w.failed;
  return w.counts;
}
