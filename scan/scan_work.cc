#include "scan/scan_work.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "index/index_rules.h"

namespace {

constexpr size_t entries_size = 64 * 1024;
// Items a worker takes at once: few enough that the walk, which wants them
// one by one in order, rarely waits for the rest of a batch.
constexpr uint64_t item_batch = 16;
constexpr uint32_t task_batch = 8;
constexpr int idle_polls = 2000;

std::string child_path(const std::string& parent, std::string_view name) {
  std::string p = parent == "/" ? std::string() : parent;
  p += '/';
  p += name;
  return p;
}

// A number as bytes that sort as the numbers do.
std::string sortable(uint64_t v, int bytes) {
  std::string s(bytes, '\0');
  for (int i = bytes; i-- > 0; v >>= 8) s[i] = char(v);
  return s;
}

bool later(const std::string& a, const std::string& b) {
  return a > b;
}

// The parent as classify() takes it: empty for /.
std::string_view rules_path(std::string_view path) {
  return path == "/" ? std::string_view() : path;
}

}  // namespace

walk_pool::walk_pool(const walk_setup& setup, item_ring* ring, unsigned workers)
    : setup_(setup), ring_(ring), workers_(workers), walk_buf_(new char[entries_size]) {
  for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

walk_pool::~walk_pool() {
  stop_.store(true);
  idle_.notify();
  for (auto& t : threads_) t.join();
  for (task_run* r : runs_) {
    for (uint32_t j = r->next; j < r->node->ntasks; ++j) {
      task_state s = task_pending;
      r->node->tasks[j].state.compare_exchange_strong(s, task_cancelled);
    }
    for (uint32_t j = r->next, n = r->node->ntasks; j < n; ++j) unref(r->node);
    delete r;
  }
}

void walk_pool::wake(uint32_t n) {
  idle_.notify(int(std::min<uint32_t>(n, INT32_MAX)));
}

bool walk_pool::poll_for_work() {
  // Work often comes again within microseconds: a short look costs less
  // than going to sleep and being woken.
  for (int s = 0; s < idle_polls; ++s) {
    if (stop_.load()) return false;
    if ((s & 63) == 63 && has_work()) return true;
    port::relax();
  }
  return false;
}

void walk_pool::unref(dir_node* n) {
  if (n->refs.fetch_sub(1) != 1) return;
  delete n;
  // Workers that stopped reading ahead for want of room may go on.
  if (nodes_.fetch_sub(1) == setup_.max_nodes) wake(UINT32_MAX);
}

void walk_pool::push_tasks(dir_node* n, const std::vector<uint32_t>& fresh) {
  if (fresh.empty()) return;
  n->tasks.reset(new task[fresh.size()]);
  n->ntasks = fresh.size();
  for (uint32_t j = 0; j < fresh.size(); ++j) {
    n->tasks[j].parent = n;
    n->tasks[j].sub = fresh[j];
    n->task_of[fresh[j]] = j + 1;
  }
  // A hold for each task until a worker has taken it.
  n->refs.fetch_add(n->ntasks);
  auto* r = new task_run{n->pos + sortable(n->tasks[0].sub, 4), n, 0};
  {
    std::lock_guard<std::mutex> g(mu_);
    runs_.push_back(r);
    std::push_heap(runs_.begin(), runs_.end(),
                   [](task_run* a, task_run* b) { return later(a->key, b->key); });
    queued_.fetch_add(n->ntasks);
  }
  wake(n->ntasks);
}

uint32_t walk_pool::take_tasks(task** out, uint32_t most) {
  if (nodes_.load() >= setup_.max_nodes) return 0;
  auto cmp = [](task_run* a, task_run* b) { return later(a->key, b->key); };
  std::lock_guard<std::mutex> g(mu_);
  if (runs_.empty()) return 0;
  task_run* r = runs_.front();
  dir_node* n = r->node;
  // A share of the run, so that the others take the rest at once.
  uint32_t left = n->ntasks - r->next;
  uint32_t k = std::max<uint32_t>(1, std::min<uint32_t>(most, left / (workers_ + 1)));
  for (uint32_t j = 0; j < k; ++j) out[j] = &n->tasks[r->next + j];
  r->next += k;
  queued_.fetch_sub(k);
  std::pop_heap(runs_.begin(), runs_.end(), cmp);
  if (r->next == n->ntasks) {
    runs_.pop_back();
    delete r;
  } else {
    r->key.resize(n->pos.size());
    r->key += sortable(n->tasks[r->next].sub, 4);
    std::push_heap(runs_.begin(), runs_.end(), cmp);
  }
  return k;
}

bool walk_pool::take_items(uint64_t& first, uint64_t& count) {
  if (!ring_) return false;
  uint64_t t = ring_->taken.load();
  for (;;) {
    uint64_t m = ring_->made.load();
    if (t >= m) return false;
    // A batch of about as many stats, a run of leaves counting for each.
    // Until the exchange, the items may be another worker's, and their slots
    // given back and fed anew: their costs alone are read, and the exchange
    // then fails.
    uint64_t k = 0;
    for (uint64_t weight = 0; t + k < m && weight < item_batch; ++k)
      weight += ring_->at(t + k).cost.load(std::memory_order_relaxed);
    if (ring_->taken.compare_exchange_weak(t, t + k)) {
      first = t;
      count = k;
      // Enough left for another: one more worker gets up, and so on down
      // the line, rather than all at each item fed.
      if (m - t - k >= item_batch) wake(1);
      return true;
    }
  }
}

void walk_pool::items_fed() {
  if (ring_->made.load() - ring_->taken.load() >= item_batch) wake(1);
}

bool walk_pool::has_work() {
  if (ring_ && ring_->made.load() > ring_->taken.load()) return true;
  return queued_.load() > 0 && nodes_.load() < setup_.max_nodes;
}

void walk_pool::work() {
  std::unique_ptr<char[]> buf(new char[entries_size]);
  while (!stop_.load()) {
    task* got[task_batch];
    uint64_t first, count;
    // Tasks first: each is a directory the walk will want soon, and it may
    // already wait for one.
    if (uint32_t k = take_tasks(got, task_batch)) {
      for (uint32_t j = 0; j < k; ++j) {
        task_state s = task_pending;
        if (got[j]->state.compare_exchange_strong(s, task_claimed)) run(*got[j], buf.get());
        unref(got[j]->parent);
      }
      continue;
    }
    if (take_items(first, count)) {
      for (uint64_t i = first; i < first + count; ++i) run(i, buf.get());
      continue;
    }
    if (poll_for_work()) continue;
    idle_.wait_until([this] { return stop_.load() || has_work(); }, 0);
  }
}

dir_node* walk_pool::read_node(const std::string& path, dev_t walk_dev, bool is_root, visit& what,
                               const item* cached, std::string pos, char* buf) {
  auto* n = new dir_node;
  n->path = path;
  n->pos = std::move(pos);
  n->walk_dev = walk_dev;
  what = read_dir(path.c_str(), walk_dev, setup_.roots, is_root, n->st, n->subs, buf, entries_size);
  if (what != visit::enter) {
    delete n;
    return nullptr;
  }
  nodes_.fetch_add(1);
  size_t subs = n->subs.size();
  n->cls.resize(subs);
  n->task_of.assign(subs, 0);
  // Subdirectories that the last scan's records cover come from those; the
  // rest are read afresh. Both lists are in byte order.
  const char* kp = cached ? cached->kids : nullptr;
  uint32_t kleft = cached ? cached->nkids : 0;
  cached_kid k{};
  if (kleft) k = next_kid(kp);
  std::vector<uint32_t> fresh;
  for (size_t i = 0; i < subs; ++i) {
    std::string_view name = n->subs[i];
    n->cls[i] = classify(rules_path(path), name, *setup_.ex);
    while (kleft && k.name < name) k = --kleft ? next_kid(kp) : cached_kid{};
    bool has_record = kleft && k.name == name && k.has_record;
    if (n->cls[i] == name_class::ok && !has_record) fresh.push_back(i);
  }
  push_tasks(n, fresh);
  return n;
}

void walk_pool::run(task& t, char* buf) {
  dir_node* p = t.parent;
  t.result = read_node(child_path(p->path, p->subs[t.sub]), p->walk_dev, false, t.what, nullptr,
                       p->pos + sortable(t.sub, 4), buf);
  t.state.store(task_done);
  t.done.notify();
}

bool walk_pool::unchanged(const char* path, const stamp& cached, dev_t dev, bool is_root, int at,
                          const char* name) const {
  int64_t line_ns = setup_.trust_line * 1'000'000'000LL;
  struct stat s;
  return cached.mtime < line_ns && cached.ctime < line_ns &&
         (at >= 0 ? fstatat(at, name, &s, AT_SYMLINK_NOFOLLOW) : lstat(path, &s)) == 0 &&
         S_ISDIR(s.st_mode) && s.st_dev == dev &&
         (is_root || !setup_.roots.has(s.st_dev, s.st_ino)) && stamp_of(s) == cached;
}

void walk_pool::run_leaves(uint64_t i, char* buf) {
  item& it = ring_->at(i);
  std::string path = it.path;
  size_t parent = path == "/" ? 0 : path.size();
  path.resize(parent);
  // The leaves share their folder: each stat walks one name from it.
  int at = open(it.path, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  bool all = true;
  std::string name;
  for (uint32_t j = 0; j < it.nkids; ++j) {
    leaf& l = it.each[j];
    path.resize(parent);
    path += '/';
    path.append(it.kids + l.name_at, l.name_len);
    name.assign(it.kids + l.name_at, l.name_len);
    l.plain = unchanged(path.c_str(), l.cached, it.walk_dev, false, at, name.c_str());
    if (l.plain) {
      l.what = visit::enter;
      *put_index_line(path, it.line + l.line_at) = '\n';
    } else {
      l.node = read_node(path, it.walk_dev, false, l.what, nullptr, sortable(i, 8) + sortable(j, 4),
                         buf);
    }
    all = all && l.plain;
  }
  if (at >= 0) close(at);
  it.plain = all;
  it.ready.store(1);
  it.done.notify();
}

void walk_pool::run(uint64_t i, char* buf) {
  item& it = ring_->at(i);
  if (it.kind == item::root_end || it.kind == item::broken) {
    // Nothing to do but say so. The walk waits for that as for any item, so
    // that the slot is not fed anew while this thread still reads it.
    it.ready.store(1);
    it.done.notify();
    return;
  }
  if (it.kind == item::leaves) return run_leaves(i, buf);
  // Nothing changed since the last scan read it: its record holds, and one
  // stat shows it. Anything else reads the directory as a full scan does.
  if (it.kind == item::entered && unchanged(it.path, it.cached, it.walk_dev, it.is_root)) {
    it.what = visit::enter;
    it.same = true;
    it.st = it.cached;
    const char* kp = it.kids;
    std::vector<uint32_t> fresh;
    bool as_read = true;
    uint32_t records = 0, bad = 0, too_long = 0;
    for (uint32_t i = 0; i < it.nkids; ++i) {
      cached_kid k = next_kid(kp);
      name_class c = classify(rules_path(it.path), k.name, *setup_.ex);
      it.cls[i] = c;
      // Left out last time, and no longer (the excludes changed).
      if (c == name_class::ok && !k.has_record) fresh.push_back(i);
      as_read = as_read && k.has_record == (c == name_class::ok);
      records += c == name_class::ok;
      bad += c == name_class::bad_name;
      too_long += c == name_class::too_long;
    }
    // All the walk has to do for it: write the line and the record as they
    // stand, count, and go on to the kids' records.
    if (as_read) {
      size_t n = put_index_line(it.path, it.line) - it.line;
      it.line[n++] = '\n';
      it.line_len = n;
      it.records = records;
      it.bad_names = bad;
      it.too_long = too_long;
      it.plain = true;
    }
    if (!fresh.empty()) {
      auto* n = new dir_node;
      n->path = it.path;
      n->pos = sortable(i, 8);
      n->walk_dev = it.walk_dev;
      kp = it.kids;
      for (uint32_t i = 0; i < it.nkids; ++i) n->subs.add(next_kid(kp).name);
      n->task_of.assign(it.nkids, 0);
      nodes_.fetch_add(1);
      push_tasks(n, fresh);
      it.node = n;
    }
  } else {
    it.same = false;
    it.node = read_node(it.path, it.walk_dev, it.is_root, it.what, &it, sortable(i, 8), buf);
    if (it.node) it.st = it.node->st;
  }
  it.ready.store(1);
  it.done.notify();
}

void walk_pool::finish(task& t) {
  task_state s = task_pending;
  if (t.state.compare_exchange_strong(s, task_claimed)) {
    run(t, walk_buf_.get());
    return;
  }
  t.done.wait_until([&] { return t.state.load() == task_done; });
}

void walk_pool::finish(uint64_t i) {
  uint64_t t = i;
  // Mostly a worker has it already; only then may the walk take it itself.
  if (ring_->taken.load() == i && ring_->taken.compare_exchange_strong(t, i + 1))
    run(i, walk_buf_.get());
  item& it = ring_->at(i);
  it.done.wait_until([&] { return it.ready.load() == 1; });
}

dir_node* walk_pool::read_here(const std::string& path, dev_t walk_dev, bool is_root, visit& what,
                               std::string pos) {
  return read_node(path, walk_dev, is_root, what, nullptr, std::move(pos), walk_buf_.get());
}

void walk_pool::discard(dir_node* n) {
  for (uint32_t j = 0; j < n->ntasks; ++j) {
    task& t = n->tasks[j];
    task_state s = task_pending;
    if (t.state.compare_exchange_strong(s, task_cancelled) || s == task_cancelled) continue;
    t.done.wait_until([&] { return t.state.load() == task_done; });
    if (t.result) discard(t.result);
  }
  unref(n);
}
