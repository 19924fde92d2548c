// An event count loses no wake-up, whoever sleeps first.
#include "port/event_count.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Two threads hand a turn back and forth, each waiting for the other: a
// wake-up lost between a look and a sleep stops the game for good.
void play(int rounds, int spins) {
  std::atomic<int> turn{0};
  port::event_count moved;
  auto player = [&](int me) {
    for (int r = me; r < 2 * rounds; r += 2) {
      moved.wait_until([&] { return turn.load() == r; }, spins);
      turn.store(r + 1);
      moved.notify();
    }
  };
  std::thread other(player, 1);
  player(0);
  other.join();
  EXPECT_EQ(turn.load(), 2 * rounds);
}

}  // namespace

TEST(event_count, no_wake_up_is_lost) {
  // Without spinning every wait sleeps in the kernel; with it, most do not.
  play(20000, 0);
  play(20000, port::default_spins);
}

TEST(event_count, notify_wakes_every_sleeper) {
  std::atomic<bool> go{false};
  std::atomic<int> woken{0};
  port::event_count start;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 8; ++i)
    waiters.emplace_back([&] {
      start.wait_until([&] { return go.load(); }, 0);
      ++woken;
    });
  // Woken for nothing, they look and sleep again.
  start.notify();
  EXPECT_EQ(woken.load(), 0);
  go.store(true);
  start.notify();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 8);
}
