// The ring that carries the last scan's cache to a rescan: the feed fills
// it with the records in the walk's order, workers check each directory
// with a stat, and the walk takes the items in order and gives them back.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "port/event_count.h"
#include "scan/dir_read.h"
#include "scan/walk.h"

struct dir_node;

// One of the directories of a `leaves` item: each had no subdirectories when
// the last scan read it.
struct leaf {
  stamp cached;
  uint32_t name_at = 0, name_len = 0;  // in the item's kids
  uint32_t rec_at = 0, rec_len = 0;    // in the item's rec
  uint32_t line_at = 0, line_len = 0;  // in the item's line, once plain
  // Set by the worker:
  visit what = visit::skip;
  bool plain = false;        // it did not change: its line and record stand
  dir_node* node = nullptr;  // when not plain: the directory read afresh
};

// One directory as the last scan's cache has it, checked by a worker; or a
// run of leaves, sibling directories that had no subdirectories, which are
// most directories of a disk and are checked as one item.
struct alignas(64) item {
  enum kind_t : uint8_t { entered, not_entered, leaves, root_end, broken };
  // What the walk reads of every item, on one cache line: for a directory
  // that did not change, and whose kids are as they were ("plain"), this is
  // all it needs.
  std::atomic<uint32_t> ready{0};
  port::event_count done;  // the walk waits here for `ready`
  kind_t kind = root_end;
  bool is_root = false;
  bool plain = false;                    // set by the worker; for leaves, all are
  uint32_t depth = 0;                    // below the root
  uint32_t records = 0;                  // plain: the kids whose records follow
  uint32_t bad_names = 0, too_long = 0;  // plain: the kids left out, as counted
  char* line = nullptr;  // plain: the index line and its line end, made by the worker
  uint32_t line_len = 0;
  uint32_t rec_len = 0;
  const char* rec = nullptr;  // the record as read, in the feed's arena
  // The rest, for the walk's other cases and for the worker.
  const char* path = nullptr;  // absolute, with slashes, in the arena; of leaves, their parent
  const char* kids = nullptr;  // within rec, as cache_record's kids; leaves' names
  uint32_t kids_len = 0, nkids = 0;  // nkids: of leaves, how many
  leaf* each = nullptr;              // of leaves: each of them
  dev_t walk_dev = 0;
  stamp cached;
  name_class* cls = nullptr;    // for each kid, set by the worker
  uint64_t arena_end = 0;       // the arena's running count once this item had its room
  std::unique_ptr<char[]> big;  // the room of an item too big for the arena
  // The stats a worker makes for it, a run of leaves counting for each: the
  // only field read before the item is taken, when its slot may be fed anew
  // at any moment.
  std::atomic<uint32_t> cost{1};
  // Set by the worker before `ready`:
  visit what = visit::skip;
  bool same = false;  // entered, and the cached listing holds
  stamp st;
  // The directory read afresh when not `same`; when `same`, the tasks of
  // the kids that have no record (or null when none needs one).
  dir_node* node = nullptr;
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
  // The feed waits here for room: for the items given back, and the arena's
  // bytes, that it wants.
  alignas(64) port::event_count feed_wait_;
  std::atomic<uint64_t> feed_wants_{0};
  std::atomic<uint64_t> feed_wants_bytes_{0};
  // The walk waits here for items.
  alignas(64) port::event_count walk_wait_;
};

// A cached kid of `it`, from its kid bytes: reads one at `*p` and moves on.
struct cached_kid {
  std::string_view name;
  bool has_record;
};
cached_kid next_kid(const char*& p);
