#include "lookup/fault_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace {

// A guarded range, written by arming and disarming (under install_lock)
// and read by the handler on any thread. The range is read as one unit: its
// sequence is odd while it is being written, and a reading that saw the
// same even sequence before and after saw a range that was set whole.
struct watched_range {
  std::atomic<uint64_t> sequence{0};
  std::atomic<uintptr_t> begin{0}, end{0};  // end == 0: the slot is free
  std::atomic<bool> faulted{false};

  // Every access is sequentially consistent, which orders the range's two
  // ends between the sequence's steps without a fence (which the thread
  // sanitizer cannot follow); arming is rare and the handler rarer still.
  void set(uintptr_t b, uintptr_t e) {
    sequence.fetch_add(1);
    begin.store(b);
    end.store(e);
    sequence.fetch_add(1);
  }

  // Waits out a writer on another thread: arming never reads a mapping, so
  // a fault is never raised in the middle of one on this thread.
  void get(uintptr_t& b, uintptr_t& e) const {
    for (;;) {
      uint64_t before = sequence.load();
      b = begin.load();
      e = end.load();
      if (!(before & 1) && sequence.load() == before) return;
    }
  }
};

constexpr int slots = 16;
watched_range ranges[slots];

std::mutex install_lock;  // guards armed_guards and previous_action
int armed_guards = 0;
struct sigaction previous_action;
uintptr_t page_mask;

static_assert(std::atomic<uint64_t>::is_always_lock_free &&
                  std::atomic<uintptr_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the signal handler reads the ranges without a lock");

// Async-signal-safe throughout: atomics, mmap, sigaction and raise. The
// code it interrupted finds errno as it left it.
void on_sigbus(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  // Only a fault the kernel raised on an access names an address.
  if (info->si_code > 0) {
    uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (watched_range& r : ranges) {
      uintptr_t begin, end;
      r.get(begin, end);
      if (at < begin || at >= end) continue;
      // Zeros from the faulting page on: every later read of the range
      // succeeds, at once, and the reader learns from the flag that what it
      // read is not the file.
      uintptr_t page = at & page_mask;
      void* zeros = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (zeros == MAP_FAILED) break;
      r.faulted.store(true);
      errno = saved_errno;
      return;
    }
  }
  const struct sigaction& before = previous_action;
  if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    errno = saved_errno;
    if (before.sa_flags & SA_SIGINFO)
      before.sa_sigaction(sig, info, context);
    else
      before.sa_handler(sig);
    return;
  }
  // As if this handler had never been there: a fault happens again on return
  // and ends the process; a SIGBUS sent by another process is raised again.
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGBUS, &dfl, nullptr);
  if (info->si_code <= 0) raise(SIGBUS);
  errno = saved_errno;
}

}  // namespace

fault_guard::fault_guard(const void* begin, size_t size) {
  if (size == 0) return;
  std::lock_guard<std::mutex> lock(install_lock);
  int free_slot = -1;
  for (int i = 0; i < slots && free_slot < 0; ++i)
    if (ranges[i].end.load() == 0) free_slot = i;
  if (free_slot < 0) return;
  if (armed_guards == 0) {
    page_mask = ~(static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)) - 1);
    struct sigaction action = {};
    action.sa_sigaction = on_sigbus;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGBUS, &action, &previous_action) != 0) return;
  }
  ++armed_guards;
  watched_range& r = ranges[free_slot];
  r.faulted.store(false);
  r.set(reinterpret_cast<uintptr_t>(begin), reinterpret_cast<uintptr_t>(begin) + size);
  slot_ = free_slot;
}

fault_guard::~fault_guard() {
  if (slot_ < 0) return;
  std::lock_guard<std::mutex> lock(install_lock);
  ranges[slot_].set(0, 0);
  if (--armed_guards == 0) sigaction(SIGBUS, &previous_action, nullptr);
}

bool fault_guard::faulted() const {
  return slot_ >= 0 && ranges[slot_].faulted.load();
}
