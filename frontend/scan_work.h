// The parallel part of a scan: worker threads that read directories ahead of
// the walk, so that the walk, which writes the index in its own order, seldom
// waits for the disk. Two kinds of work: directories to read afresh (tasks,
// found by reading their parents) and directories that the last scan read
// (items, fed in the walk's order from its cache), which need only a stat
// when nothing changed.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontend/dir_read.h"
#include "frontend/walk.h"

struct task;

// A directory read afresh, with what the walk needs of its subdirectories:
// how each is classed, and the task that reads it when there is one. Shared
// by the walk and the tasks of its subdirectories; the last to let go frees
// it.
struct dir_node {
  std::atomic<uint32_t> refs{1};
  std::string path;  // absolute, with slashes
  // Where the directory comes in the walk, as bytes that sort in the walk's
  // order: the workers read the directories the walk will want first.
  std::string pos;
  dev_t walk_dev = 0;
  stamp st;
  name_list subs;
  std::vector<name_class> cls;    // for each of subs
  std::vector<uint32_t> task_of;  // for each of subs: 1 + its task's index, or 0
  std::unique_ptr<task[]> tasks;
  uint32_t ntasks = 0;
};

enum : uint32_t { task_pending, task_claimed, task_done, task_cancelled };

// Reading one subdirectory of a node afresh.
struct task {
  std::atomic<uint32_t> state{task_pending};
  dir_node* parent = nullptr;
  uint32_t sub = 0;
  visit what = visit::skip;
  dir_node* result = nullptr;  // when `what` is enter
};

// One directory as the last scan's cache has it, checked by a worker.
struct alignas(64) item {
  enum kind_t : uint8_t { entered, not_entered, root_end, broken };
  // What the walk reads of every item, on one cache line: for a directory
  // that did not change, and whose kids are as they were ("plain"), this is
  // all it needs.
  std::atomic<uint32_t> ready{0};
  kind_t kind = root_end;
  bool is_root = false;
  bool plain = false;                    // set by the worker
  uint32_t depth = 0;                    // below the root
  uint32_t records = 0;                  // plain: the kids whose records follow
  uint32_t bad_names = 0, too_long = 0;  // plain: the kids left out, as counted
  char* line = nullptr;  // plain: the index line and its line end, made by the worker
  uint32_t line_len = 0;
  uint32_t rec_len = 0;
  const char* rec = nullptr;  // the record as read, in the feed's arena
  // The rest, for the walk's other cases and for the worker.
  const char* path = nullptr;  // absolute, with slashes, in the arena
  const char* kids = nullptr;  // within rec, as cache_record's kids
  uint32_t kids_len = 0, nkids = 0;
  dev_t walk_dev = 0;
  stamp cached;
  name_class* cls = nullptr;    // for each kid, set by the worker
  uint64_t arena_end = 0;       // the arena's running count once this item had its room
  std::unique_ptr<char[]> big;  // the room of an item too big for the arena
  // Set by the worker before `ready`:
  visit what = visit::skip;
  bool same = false;  // entered, and the cached listing holds
  stamp st;
  // The directory read afresh when not `same`; when `same`, the tasks of
  // the kids that have no record (or null when none needs one).
  dir_node* node = nullptr;
};

// What the workers read, shared and unchanged during a scan.
struct walk_setup {
  const excludes* ex = nullptr;
  root_set roots;
  int64_t trust_line = 0;  // of the cache the items come from
  // Reading ahead stops when this many nodes wait for the walk, so that
  // memory stays flat however far the workers could run.
  uint32_t max_nodes = 4096;
};

// The ring of items between the cache's feed, the workers and the walk. The
// feed fills slots and the arena that holds their paths and names in order;
// the walk gives them back in the same order.
class item_ring {
 public:
  static constexpr uint32_t slots = 4096;
  static constexpr size_t arena_size = 2 << 20;

  item& at(uint64_t i) { return items_[i % slots]; }

  // The feed's side: the next slot and `n` bytes of arena for it, waiting
  // until the walk has given back enough; null once the ring is closed.
  // publish() then adds the item to those the workers and the walk see,
  // which happens a batch at a time, and at once by flush(); each returns
  // whether new items are seen.
  item* next_slot(size_t n, char*& room);
  bool publish();
  bool flush();

  // The walk's side: waits until item `i` has been fed; false when the feed
  // ended before it.
  bool wait_made(uint64_t i);
  // Gives back item `i`, the oldest one the walk holds, and its arena; the
  // feed sees it a batch at a time, or at once when it waits, or by
  // give_back().
  void release(uint64_t i);
  void give_back();
  // The feed ends: the walk waits for no more items.
  void end_feed();
  // The walk wants no more items: the feed stops at once.
  void close();

  // Each count on a cache line of its own: they are written by different
  // threads, and read by all of them all the time.
  alignas(64) std::atomic<uint64_t> made{0};      // items fed
  alignas(64) std::atomic<uint64_t> taken{0};     // items a worker or the walk has begun
  alignas(64) std::atomic<uint64_t> released{0};  // items the walk is done with

 private:
  item items_[slots];
  std::unique_ptr<char[]> arena_{new char[arena_size]};
  uint64_t fed_ = 0;                                 // the feed's own count of items
  uint64_t released_given_ = 0, arena_given_ = 0;    // the walk's own counts
  uint64_t arena_head_ = 0;                          // bytes given out, as a running count
  alignas(64) std::atomic<uint64_t> arena_free_{0};  // bytes the walk gave back, the same way
  std::atomic<bool> closed_{false};
  std::atomic<bool> ended_{false};
  // Each side sleeps on a count of its own, which the other moves when it
  // has made room or fed an item and the sleeper has said it sleeps.
  alignas(64) std::atomic<bool> feed_waits_{false};
  std::atomic<uint32_t> feed_wake_{0};
  std::atomic<uint64_t> feed_wants_{0};        // the items given back the feed waits for
  std::atomic<uint64_t> feed_wants_bytes_{0};  // and the arena's bytes
  alignas(64) std::atomic<bool> walk_waits_{false};
  std::atomic<uint32_t> walk_wake_{0};
};

class walk_pool {
 public:
  // Starts `workers` threads, which hold the signals the caller holds.
  walk_pool(const walk_setup& setup, item_ring* ring, unsigned workers);
  // Stops and joins the workers; every task still on the stack is dropped.
  ~walk_pool();
  walk_pool(const walk_pool&) = delete;
  walk_pool& operator=(const walk_pool&) = delete;

  // Reads task `t` (the walk's own use: on the spot when no worker has taken
  // it, else by waiting for the worker) and returns when it is done.
  void finish(task& t);
  // The same for item `i` of the ring.
  void finish(uint64_t i);
  // Reads the directory at `path` on the spot, as a task would (the walk's
  // own use, where no task was made), its place in the walk about `pos`;
  // null unless `what` is enter.
  dir_node* read_here(const std::string& path, dev_t walk_dev, bool is_root, visit& what,
                      std::string pos);
  // Drops the walk's hold on `n` and on everything read below it that the
  // walk will not visit.
  void discard(dir_node* n);
  void unref(dir_node* n);
  // Tells up to `n` idle workers that there is new work.
  void wake(uint32_t n);
  // The feed's word that the ring holds new items.
  void items_fed();

  const walk_setup& setup() const { return setup_; }

 private:
  void work();
  uint32_t take_tasks(task** out, uint32_t most);
  bool take_items(uint64_t& first, uint64_t& count);
  bool has_work();
  bool poll_for_work();
  void run(task& t, char* buf);
  void run(uint64_t i, char* buf);
  dir_node* read_node(const std::string& path, dev_t walk_dev, bool is_root, visit& what,
                      const item* cached, std::string pos, char* buf);
  void push_tasks(dir_node* n);
  void wait_done(std::atomic<uint32_t>& word, uint32_t done);
  void notify_done(std::atomic<uint32_t>& word);

  const walk_setup& setup_;
  item_ring* ring_;
  // The tasks not yet taken, a run for each node: the run whose next task
  // comes first in the walk is on top.
  struct task_run {
    std::string key;  // the position of its next task
    dir_node* node;
    uint32_t next;
  };
  std::mutex mu_;
  std::vector<task_run*> runs_;
  unsigned workers_;
  // Counts that every worker looks at while it waits, each on a line of its
  // own so that those who write them do not slow the readers down.
  alignas(64) std::atomic<uint32_t> queued_{0};  // tasks in runs_
  alignas(64) std::atomic<uint32_t> nodes_{0};
  alignas(64) std::atomic<uint32_t> work_seq_{0};
  alignas(64) std::atomic<uint32_t> idle_{0};
  alignas(64) std::atomic<bool> stop_{false};
  alignas(64) std::atomic<std::atomic<uint32_t>*> walk_waits_on_{nullptr};
  std::vector<std::thread> threads_;
  std::unique_ptr<char[]> walk_buf_;  // the walk's own buffer of entries
};

// A cached kid of `it`, from its kid bytes: reads one at `*p` and moves on.
struct cached_kid {
  std::string_view name;
  bool has_record;
};
cached_kid next_kid(const char*& p);
