#include "scan/scan.h"

#include <signal.h>
#include <sys/stat.h>

#include <thread>

#include "index/index_rules.h"
#include "lookup/wgtpth.h"
#include "scan/cache_feed.h"
#include "scan/scan_work.h"

namespace {

// Large writes keep the kernel's share small.
constexpr size_t flush_size = 1 << 20;

// Where the kids of a directory from the cache are in the walk's hold: their
// kid bytes, then, for a directory that did not change, a class byte each.
struct held_kids {
  size_t at = 0;
  uint32_t len = 0, count = 0;
};

uint32_t count_records(const char* kids, uint32_t n) {
  uint32_t records = 0;
  for (uint32_t i = 0; i < n; ++i) records += next_kid(kids).has_record;
  return records;
}

// The place of a directory read on the spot, next to the items about it.
std::string sortable_index(uint64_t v) {
  std::string s(8, '\0');
  for (int i = 8; i-- > 0; v >>= 8) s[i] = char(v);
  return s;
}

class walker {
 public:
  walker(walk_pool& pool, item_ring* ring, byte_sink& index, tree_cache_writer& cache,
         byte_sink& cache_out, progress& prog)
      : pool_(pool), ring_(ring), index_(index), cache_(cache), cache_out_(cache_out), prog_(prog) {
    out_.reserve(flush_size + max_path + 2);
  }

  void walk(const walk_root& root);
  // Gives back every item still to come, once the ring is closed.
  void drain();
  // Writes what is pending: the index's lines, and the cache's bytes once
  // there are many of them or when `all`.
  void flush(bool all);
  bool stopped() const { return failed || broken; }

  scan_counts counts;
  bool failed = false;  // a sink failed
  bool broken = false;  // the cache's records were not as they should be

 private:
  // What the walk takes for a kid with a record: an item, or one leaf of a
  // run of leaves (`leaf` >= 0).
  struct piece {
    uint64_t i = 0;
    int leaf = -1;
  };
  bool take(piece& p);
  void leaf_done(const piece& p);
  void emit_leaf(const piece& p);
  void below_leaf(const piece& p);
  void give_back(uint64_t i);

  void kid(std::string_view name, bool has_record, task* t);
  void below_task(task* t);
  void below_item(uint64_t i, bool line);
  void plain(uint64_t i);
  void visit_cached(const stamp& st, held_kids h, bool as_read, dir_node* tasks);
  void visit_fresh(dir_node* n, held_kids cached);
  void below_fresh(visit what, dir_node* n);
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
  int depth_ = 0;      // of the directory whose kids are at hand, below the root
  uint64_t next_ = 0;  // the next item of the ring
  uint64_t run_ = 0;   // the run of leaves being taken, if run_left_
  uint32_t run_next_ = 0, run_left_ = 0;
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

// The walk asks for an item only where the last scan wrote a record, so the
// feed must have one, one level down: anything else is damage.
bool walker::take_item(uint64_t& i) {
  if (broken || !ring_->wait_made(next_)) {
    broken = true;
    return false;
  }
  pool_.finish(next_);
  item& it = ring_->at(next_);
  if ((it.kind == item::entered || it.kind == item::not_entered || it.kind == item::leaves) &&
      int(it.depth) == depth_ + 1) {
    i = next_++;
    return true;
  }
  broken = true;
  return false;
}

bool walker::take(piece& p) {
  if (run_left_) {
    if (int(ring_->at(run_).depth) != depth_ + 1) {
      broken = true;
      return false;
    }
    p = {run_, int(run_next_++)};
    --run_left_;
    return true;
  }
  if (!take_item(p.i)) return false;
  item& it = ring_->at(p.i);
  p.leaf = -1;
  if (it.kind == item::leaves) {
    run_ = p.i;
    run_next_ = 1;
    run_left_ = it.nkids - 1;
    p.leaf = 0;
  }
  return true;
}

// The run's item goes back once its last leaf is taken in.
void walker::leaf_done(const piece& p) {
  if (uint32_t(p.leaf) + 1 == ring_->at(p.i).nkids) ring_->release(p.i);
}

void walker::emit_leaf(const piece& p) {
  item& it = ring_->at(p.i);
  const leaf& l = it.each[p.leaf];
  ++counts.dirs;
  out_.append(it.line + l.line_at, l.line_len);
  if (out_.size() >= flush_size) flush(false);
  cache_.record(it.rec + l.rec_at, l.rec_len);
  leaf_done(p);
}

// A leaf that changed: read afresh by the worker, as a task would have.
void walker::below_leaf(const piece& p) {
  leaf& l = ring_->at(p.i).each[p.leaf];
  visit what = l.what;
  dir_node* n = l.node;
  l.node = nullptr;
  leaf_done(p);
  if (what != visit::skip) write_line();
  below_fresh(what, n);
}

// Gives back item `i` with whatever it still holds that the walk did not
// take: what is left of a root, or of a walk cut short.
void walker::give_back(uint64_t i) {
  item& it = ring_->at(i);
  if (it.node) pool_.discard(it.node);
  if (it.kind == item::leaves)
    for (uint32_t j = 0; j < it.nkids; ++j)
      if (it.each[j].node) pool_.discard(it.each[j].node);
  it.node = nullptr;
  ring_->release(i);
}

void walker::skip_subtree() {
  piece p;
  if (!take(p)) return;
  if (p.leaf >= 0) {
    leaf& l = ring_->at(p.i).each[p.leaf];
    if (l.node) pool_.discard(l.node);
    l.node = nullptr;
    leaf_done(p);
    return;
  }
  uint64_t i = p.i;
  item& it = ring_->at(i);
  uint32_t records = it.kind == item::entered ? count_records(it.kids, it.nkids) : 0;
  dir_node* n = it.node;
  ring_->release(i);
  if (n) pool_.discard(n);
  ++depth_;
  for (uint32_t k = 0; k < records && !broken; ++k) skip_subtree();
  --depth_;
}

void walker::kid(std::string_view name, bool has_record, task* t) {
  piece p;
  if (has_record) {
    if (!take(p)) return;
    if (p.leaf >= 0 ? ring_->at(p.i).each[p.leaf].plain : ring_->at(p.i).plain) {
      if (p.leaf >= 0)
        emit_leaf(p);
      else
        plain(p.i);
      return;
    }
  }
  size_t line_len = line_.size(), path_len = path_.size();
  line_ += '\\';
  line_ += name;
  if (path_ != "/") path_ += '/';
  path_ += name;
  if (!has_record)
    below_task(t);
  else if (p.leaf >= 0)
    below_leaf(p);
  else
    below_item(p.i, true);
  line_.resize(line_len);
  path_.resize(path_len);
}

// A directory that did not change, nor its kids: its line and record as
// they stand, then its kids' records.
void walker::plain(uint64_t i) {
  item& it = ring_->at(i);
  prog_.tick(counts.dirs, it.path);
  ++counts.dirs;
  out_.append(it.line, it.line_len);
  if (out_.size() >= flush_size) flush(false);
  cache_.record(it.rec, it.rec_len);
  counts.bad_names += it.bad_names;
  counts.too_long += it.too_long;
  uint32_t records = it.records;
  ring_->release(i);
  ++depth_;
  for (uint32_t k = 0; k < records && !stopped(); ++k) {
    piece p;
    if (!take(p)) break;
    item& kj = ring_->at(p.i);
    if (p.leaf >= 0 && kj.each[p.leaf].plain) {
      emit_leaf(p);
      continue;
    }
    if (p.leaf < 0 && kj.plain) {
      plain(p.i);
      continue;
    }
    // A kid that changed, below one that did not: the walk takes up its
    // place from the item.
    std::string saved_line, saved_path;
    saved_line.swap(line_);
    saved_path.swap(path_);
    path_ = kj.path;
    if (p.leaf >= 0) {
      const leaf& l = kj.each[p.leaf];
      if (path_ != "/") path_ += '/';
      path_.append(kj.kids + l.name_at, l.name_len);
    }
    line_.resize(path_.size());
    put_index_line(path_, line_.data());
    if (p.leaf >= 0)
      below_leaf(p);
    else
      below_item(p.i, true);
    line_.swap(saved_line);
    path_.swap(saved_path);
  }
  --depth_;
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
  below_fresh(what, n);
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
    for (uint32_t k = 0; k < records && !broken; ++k) skip_subtree();
    --depth_;
    return;
  }
  // The item's room goes back to the feed at once; what the walk needs of
  // it below is held here.
  held_kids h{held_.size(), it.kids_len, it.nkids};
  held_.append(it.kids, it.kids_len);
  bool same = it.same;
  // The worker found whether the kids stand as they were read.
  bool as_read = it.plain;
  stamp st = it.st;
  if (same) held_.append(reinterpret_cast<const char*>(it.cls), it.nkids);
  ring_->release(i);
  if (line) write_line();
  ++depth_;
  if (same)
    visit_cached(st, h, as_read, n);
  else
    visit_fresh(n, h);
  --depth_;
  held_.resize(h.at);
}

void walker::visit_cached(const stamp& st, held_kids h, bool as_read, dir_node* tasks) {
  prog_.tick(counts.dirs, path_);
  cache_.entered(st, h.count);
  // Unless the excludes changed, the kids are written as they were read.
  if (as_read) {
    cache_.kids(held_.data() + h.at, h.len);
  } else {
    const char* p = held_.data() + h.at;
    const char* cls = p + h.len;
    for (uint32_t k = 0; k < h.count; ++k)
      cache_.kid(next_kid(p).name, name_class(cls[k]) == name_class::ok);
  }
  size_t off = 0;
  for (uint32_t k = 0; k < h.count && !stopped(); ++k) {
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

// Below a directory read afresh (`n`, when the walk enters it), whose line
// is written.
void walker::below_fresh(visit what, dir_node* n) {
  if (what != visit::enter) {
    cache_.not_entered();
    return;
  }
  ++depth_;
  visit_fresh(n, {});
  --depth_;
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
  for (size_t i = 0; i < subs && !stopped(); ++i) {
    std::string_view name = n->subs[i];
    // Kids of the last scan that are gone, or no directories any more.
    while (left && peek().name < name && !broken) {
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
  while (left && !stopped()) {
    bool rec = peek().has_record;
    pass();
    if (rec) skip_subtree();
  }
  pool_.discard(n);
}

void walker::walk(const walk_root& root) {
  path_ = root.path;
  // The root of all is the empty line.
  line_.clear();
  if (root.path != "/") {
    line_.resize(root.path.size());
    put_index_line(root.path, line_.data());
  }
  dev_ = root.dev;
  depth_ = -1;
  root_ended_ = false;
  write_line();
  cache_.begin_root(root.path, root.dev);
  // The root's own record, when the cache holds one.
  bool cached = false;
  if (ring_ && ring_->wait_made(next_)) {
    pool_.finish(next_);
    cached = ring_->at(next_).kind != item::root_end;
  }
  uint64_t i;
  if (cached && take_item(i))
    below_item(i, false);
  else if (!broken)
    below_task(nullptr);
  // Every item of the root is taken by now, but its end.
  if (run_left_) {
    broken = true;
    run_left_ = 0;
    give_back(run_);
  }
  while (ring_ && !broken && ring_->wait_made(next_)) {
    pool_.finish(next_);
    bool end = ring_->at(next_).kind == item::root_end;
    give_back(next_++);
    if (end) break;
    broken = true;
  }
  cache_.end_root();
}

void walker::drain() {
  if (run_left_) {
    run_left_ = 0;
    give_back(run_);
  }
  while (ring_->wait_made(next_)) {
    pool_.finish(next_);
    give_back(next_++);
  }
}

}  // namespace

scan_counts run_scan(const scan_job& job, byte_sink& index, tree_cache_writer& cache,
                     byte_sink& cache_out, progress& prog, scan_outcome& outcome) {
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
    if (w.stopped()) break;
    w.walk(r);
  }
  if (ring) {
    ring->close();
    w.drain();
    feed.join();
  }
  if (!w.stopped()) {
    cache.finish();
    w.flush(true);
  }
  outcome = w.failed   ? scan_outcome::sink_failed
            : w.broken ? scan_outcome::cache_broken
                       : scan_outcome::done;
  return w.counts;
}
