// Fuzzing of the chooser on the in-memory screen: candidates, a screen and a
// key script from the input; any check that fails is a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/chooser_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string fault = check_chooser({reinterpret_cast<const char*>(data), size});
  if (!fault.empty()) {
    fprintf(stderr, "chooser check failed: %s\n", fault.c_str());
    abort();
  }
  return 0;
}
