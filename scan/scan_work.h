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

#include "port/event_count.h"
#include "scan/dir_read.h"
#include "scan/item_ring.h"
#include "scan/walk.h"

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

enum task_state : uint8_t { task_pending, task_claimed, task_done, task_cancelled };

// Reading one subdirectory of a node afresh. A scan holds many at once: the
// fields are in the order that packs them tightest.
struct task {
  std::atomic<task_state> state{task_pending};
  visit what = visit::skip;
  port::event_count done;  // the walk waits here for task_done
  uint32_t sub = 0;
  dir_node* parent = nullptr;
  dir_node* result = nullptr;  // when `what` is enter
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
  void run_leaves(uint64_t i, char* buf);
  // Whether the directory at `path` is as its record `cached` has it, and
  // still one the walk enters without reading it: a stat tells, of `name`
  // in the folder open at `at` when that is not -1.
  bool unchanged(const char* path, const stamp& cached, dev_t dev, bool is_root, int at = -1,
                 const char* name = nullptr) const;
  dir_node* read_node(const std::string& path, dev_t walk_dev, bool is_root, visit& what,
                      const item* cached, std::string pos, char* buf);
  // Makes a task of each subdirectory of `n` in `fresh` (indexes into its
  // subs, in byte order) and hands them to the workers.
  void push_tasks(dir_node* n, const std::vector<uint32_t>& fresh);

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
  alignas(64) port::event_count idle_;  // idle workers wait here for work
  alignas(64) std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
  std::unique_ptr<char[]> walk_buf_;  // the walk's own buffer of entries
};
