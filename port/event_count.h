// Waiting between threads: a thread sleeps until a condition that other
// threads make true holds, and telling it costs a load while nobody sleeps.
// Every wait of one thread for what another makes true goes through here.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

namespace port {

// Pauses a spinning thread for a few tens of nanoseconds, and lets the other
// thread of its core run meanwhile.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// How many times a waiting thread looks, a relax() apart, before it sleeps:
// most waits between our threads are over within that.
constexpr int default_spins = 1000;

// An event count: it holds no condition of its own. A waiter names its
// condition to wait_until(); a thread that makes a condition true calls
// notify() after it. Nothing is lost between the two: a notify() that comes
// after the waiter's last look wakes it. Any number of threads may wait and
// notify at once; an event count is never reset, and notify() on one whose
// condition is long over only wakes its waiters to look again.
class event_count {
 public:
  // Returns once `ready()` is true. It looks `spins` times, a relax() apart,
  // then sleeps in the kernel and looks again whenever notify() wakes it.
  // ready() reads through atomics what the notifying threads write, and may
  // run any number of times.
  template <typename pred>
  void wait_until(const pred& ready, int spins = default_spins);

  // Wakes up to `n` of the threads that sleep in wait_until(), to look
  // again. Call it after the store or read-modify-write that makes a
  // condition true, sequentially consistent (the atomics' default): with a
  // weaker one, a waiter could sleep through it.
  void notify(int n = INT_MAX) {
    if (sleepers_.load() == 0) return;
    seq_.fetch_add(1);
    wake(n);
  }

 private:
  // The kernel's sleep while seq_ is `seen`, and its wake-up of `n`.
  void sleep(uint32_t seen);
  void wake(int n);

  std::atomic<uint32_t> seq_{0};  // moved by each notify() that finds a sleeper
  std::atomic<uint32_t> sleepers_{0};
};

template <typename pred>
void event_count::wait_until(const pred& ready, int spins) {
  for (int s = 0; s < spins; ++s) {
    if (ready()) return;
    relax();
  }
  // Counted before each last look: a notify() after that look finds the
  // sleeper and moves seq_, and the kernel then will not let it sleep on
  // the value it saw.
  sleepers_.fetch_add(1);
  for (;;) {
    uint32_t seen = seq_.load();
    if (ready()) break;
    sleep(seen);
  }
  sleepers_.fetch_sub(1);
}

}  // namespace port
