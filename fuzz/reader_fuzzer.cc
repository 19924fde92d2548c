// Differential fuzzing of the index reader: any input on which the fast
// reader and the plain reference disagree is a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/reader_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string diff = check_reader({reinterpret_cast<const char*>(data), size}, ways::sample);
  if (!diff.empty()) {
    fprintf(stderr, "fast reader and reference differ: %s\n", diff.c_str());
    abort();
  }
  return 0;
}
