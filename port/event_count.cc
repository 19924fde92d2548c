// The event count on Linux: the kernel's own wait on a word (futex). The C++
// library's wait spins and yields first, which costs more than it saves
// where most waits are short and many, and the callers spin as they see fit.
#include "port/event_count.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace port {

// The sleep ends early, at once when seq_ has moved already, and on a
// signal: the caller looks again either way.
void event_count::sleep(uint32_t seen) {
  syscall(SYS_futex, &seq_, FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void event_count::wake(int n) {
  syscall(SYS_futex, &seq_, FUTEX_WAKE_PRIVATE, n, nullptr, nullptr, 0);
}

}  // namespace port
