// Running independent jobs on several threads.
#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

// Runs job(0) to job(n - 1), each once, on up to `threads` threads side by
// side, the caller's among them, and returns when all have run. A thread
// that cannot be had is no failure: its jobs run on the others. `job` must
// not throw.
template <typename job_fn>
void side_by_side(size_t n, size_t threads, const job_fn& job) {
  std::atomic<size_t> next = 0;
  auto work = [&] {
    for (size_t i; (i = next++) < n;) job(i);
  };
  std::vector<std::thread> helpers;
  size_t want = std::min(n, threads);
  if (want > 1) {
    try {
      helpers.reserve(want - 1);
      while (helpers.size() < want - 1) helpers.emplace_back(work);
    } catch (const std::exception&) {
      // No thread (or no memory for one) to be had: fewer do the work.
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
}

// How many processors this process may run on, at least 1.
inline size_t processors_allowed() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(CPU_COUNT(&set), 1);
}
