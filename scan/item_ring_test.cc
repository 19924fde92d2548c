// The ring between the feed and the walk: the walk takes the items in the
// order they were fed, with their rooms as the feed filled them, and each
// side waits for the other when the ring is empty or full.
#include "scan/item_ring.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace {

using std::chrono::milliseconds;

// The room of item `i`: mostly small, every thousandth too big for the
// arena, and all of them together the arena many times over.
size_t room_of(uint64_t i) {
  return i % 1000 == 999 ? item_ring::arena_size / 2 : 100 + i % 3000;
}

}  // namespace

TEST(item_ring, the_walk_takes_every_item_in_order_with_its_room) {
  auto ring = std::make_unique<item_ring>();
  const uint64_t n = 3 * item_ring::slots + 7;
  uint64_t fed = 0;
  std::thread feed([&] {
    char* room;
    for (item* it; fed < n && (it = ring->next_slot(room_of(fed), room)); ++fed) {
      memset(room, char(fed), room_of(fed));
      it->path = room;
      it->depth = uint32_t(fed);
      ring->publish();
      // Now and then the walk catches up and waits.
      if (fed % 2000 == 0) std::this_thread::sleep_for(milliseconds(2));
    }
    ring->end_feed();
  });
  uint64_t i = 0;
  for (; ring->wait_made(i); ++i) {
    const item& it = ring->at(i);
    // Now and then the feed fills the ring and waits.
    if (i % 3000 == 0) std::this_thread::sleep_for(milliseconds(2));
    // Nothing fed since has taken the room while the walk held it.
    std::string want(room_of(i), char(i));
    if (it.depth != i || memcmp(it.path, want.data(), want.size()) != 0) {
      ADD_FAILURE() << "item " << i << " came as item " << it.depth << ", its room "
                    << (memcmp(it.path, want.data(), want.size()) ? "fed over" : "whole");
      ring->close();
      break;
    }
    ring->release(i);
  }
  feed.join();
  EXPECT_EQ(fed, n);
  EXPECT_EQ(i, n);
}

TEST(item_ring, the_walk_waits_on_an_empty_ring_for_an_item_or_the_end) {
  for (bool item_comes : {true, false}) {
    auto ring = std::make_unique<item_ring>();
    std::thread feed([&] {
      // The walk is asleep by then.
      std::this_thread::sleep_for(milliseconds(20));
      if (item_comes) {
        char* room;
        ring->next_slot(0, room);
        ring->publish();
        ring->flush();
      } else {
        ring->end_feed();
      }
    });
    EXPECT_EQ(ring->wait_made(0), item_comes) << item_comes;
    feed.join();
  }
}

TEST(item_ring, a_feed_waiting_for_room_stops_when_the_walk_closes) {
  auto ring = std::make_unique<item_ring>();
  uint64_t fed = 0;
  std::thread feed([&] {
    char* room;
    while (ring->next_slot(10, room)) {
      ++fed;
      ring->publish();
    }
    ring->end_feed();
  });
  // The ring is full, and the feed asleep for room that never comes.
  EXPECT_TRUE(ring->wait_made(item_ring::slots - 1));
  std::this_thread::sleep_for(milliseconds(20));
  ring->close();
  feed.join();
  EXPECT_EQ(fed, item_ring::slots);
}
