// Turning a fault on a mapped index into a read error instead of a signal.
#pragma once

#include <cstddef>

// While a guard is armed, a SIGBUS raised by reading the bytes [begin, begin
// + size) (the file was cut short under the mapping, or its storage failed)
// does not end the process: from the faulting page to the end of the range
// the mapping is replaced by zeros, the guard records the fault, and the read
// goes on. The reader must then take nothing it read there: faulted() tells
// it so. Every other SIGBUS goes on to the handler that was there before, or
// ends the process as it would have. Guards may be armed from several threads
// at once, up to a small fixed number; the handler is in place while any is.
class fault_guard {
 public:
  fault_guard(const void* begin, size_t size);
  ~fault_guard();
  fault_guard(const fault_guard&) = delete;
  fault_guard& operator=(const fault_guard&) = delete;

  // False when no guard could be armed (too many at once, or the handler
  // could not be installed): the range must not be read through the mapping.
  bool armed() const { return slot_ >= 0; }

  // Whether reading the range has faulted since the guard was armed.
  bool faulted() const;

 private:
  int slot_ = -1;
};
