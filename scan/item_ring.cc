#include "scan/item_ring.h"

namespace {

// Items the feed publishes, and the walk gives back, at once: the counts
// that every thread reads are written once a batch.
constexpr uint64_t publish_batch = 16;

}  // namespace

cached_kid next_kid(const char*& p) {
  size_t len = (unsigned char)p[0];
  cached_kid k{{p + 2, len}, p[1] != 0};
  p += 2 + len;
  return k;
}

item* item_ring::next_slot(size_t n, char*& room) {
  uint64_t i = fed_;
  // A directory with hundreds of thousands of subdirectories has a room of
  // its own.
  size_t in_arena = n > arena_size / 4 ? 0 : n;
  uint64_t pos = arena_head_ % arena_size;
  // A piece that would run past the end of the arena starts again at its
  // beginning.
  uint64_t skip = pos + in_arena > arena_size ? arena_size - pos : 0;
  auto fits = [&] {
    return i - released.load() < slots &&
           arena_head_ + skip + in_arena - arena_free_.load() <= arena_size;
  };
  if (!fits()) {
    flush();
    // Woken when a quarter of the ring is free again, not for each batch
    // given back: the slots, and the arena's bytes.
    feed_wants_.store(i + slots / 4 > slots ? i + slots / 4 - slots : 0);
    uint64_t bytes = arena_head_ + skip + in_arena + arena_size / 4;
    feed_wants_bytes_.store(bytes > arena_size ? bytes - arena_size : 0);
    feed_wait_.wait_until([&] { return closed_.load() || fits(); }, 0);
  }
  if (closed_.load()) return nullptr;
  item& it = at(i);
  if (in_arena < n) {
    it.big.reset(new char[n]);
    room = it.big.get();
  } else {
    arena_head_ += skip;
    room = arena_.get() + arena_head_ % arena_size;
    arena_head_ += n;
  }
  it.arena_end = arena_head_;
  return &it;
}

bool item_ring::publish() {
  // A count that every thread reads is written once for a batch of items.
  return ++fed_ - made.load(std::memory_order_relaxed) >= publish_batch && flush();
}

bool item_ring::flush() {
  if (made.load(std::memory_order_relaxed) == fed_) return false;
  made.store(fed_);
  walk_wait_.notify();
  return true;
}

bool item_ring::wait_made(uint64_t i) {
  if (made.load() > i) return true;
  // The feed may wait for the room of what the walk has let go of.
  give_back();
  walk_wait_.wait_until([&] { return made.load() > i || ended_.load(); });
  return made.load() > i;
}

void item_ring::release(uint64_t i) {
  at(i).big.reset();
  arena_given_ = at(i).arena_end;
  released_given_ = i + 1;
  if (released_given_ - released.load(std::memory_order_relaxed) >= publish_batch) give_back();
}

void item_ring::give_back() {
  if (released.load(std::memory_order_relaxed) == released_given_) return;
  arena_free_.store(arena_given_);
  released.store(released_given_);
  if (released_given_ >= feed_wants_.load() && arena_given_ >= feed_wants_bytes_.load())
    feed_wait_.notify();
}

void item_ring::end_feed() {
  flush();
  ended_.store(true);
  walk_wait_.notify();
}

void item_ring::close() {
  closed_.store(true);
  feed_wait_.notify();
}
