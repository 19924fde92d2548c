#include "lookup/fault_guard.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// A file of `pages` pages, mapped, then cut to its first page: reading any
// later page faults.
struct cut_mapping {
  explicit cut_mapping(size_t pages) : size(pages * sysconf(_SC_PAGESIZE)) {
    FILE* f = tmpfile();
    fd = dup(fileno(f));
    fclose(f);
    if (ftruncate(fd, size) != 0) return;
    data = static_cast<const volatile char*>(mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
    if (ftruncate(fd, sysconf(_SC_PAGESIZE)) != 0) data = nullptr;
  }
  ~cut_mapping() {
    if (data) munmap(const_cast<char*>(data), size);
    close(fd);
  }
  size_t size;
  int fd = -1;
  const volatile char* data = nullptr;
};

// Guards armed and disarmed on several threads at once, each over its own
// mapping whose pages it reads past the file's end: every fault is caught
// by the guard of its own range, whatever the others do meanwhile, and the
// code it interrupted finds errno as it left it.
TEST(fault_guard, catches_each_fault_in_its_own_range_on_every_thread) {
  constexpr int threads = 6, rounds = 200;
  std::atomic<int> caught = 0, wrong = 0;
  std::vector<std::thread> readers;
  for (int t = 0; t < threads; ++t)
    readers.emplace_back([&] {
      for (int round = 0; round < rounds; ++round) {
        cut_mapping m(4);
        if (!m.data) {
          ++wrong;
          return;
        }
        fault_guard guard(const_cast<const char*>(m.data), m.size);
        if (!guard.armed()) continue;  // more threads than slots
        errno = 1234;
        char c = m.data[m.size - 1];  // faults, and reads a zero
        if (errno != 1234 || c != 0) ++wrong;
        if (guard.faulted()) ++caught;
      }
    });
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(caught, threads * rounds);
}

TEST(fault_guard, a_read_that_does_not_fault_is_not_flagged) {
  cut_mapping m(4);
  ASSERT_TRUE(m.data);
  fault_guard guard(const_cast<const char*>(m.data), m.size);
  ASSERT_TRUE(guard.armed());
  EXPECT_EQ(m.data[0], 0);
  EXPECT_FALSE(guard.faulted());
}

}  // namespace
