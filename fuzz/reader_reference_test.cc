#include "fuzz/reader_reference.h"

#include <gtest/gtest.h>

namespace {

// The reference is what the fast reader is held to: its weights must be
// right by hand, not by agreement.
TEST(compare_char_order, weighs_the_first_occurrence) {
  struct {
    const char* name;
    const char* key;
    int weight;
  } cases[] = {
      {"SYS", "SYS", 0},    {"SYSTEM", "SYS", 1}, {"MYSYS", "SYS", 3},
      {"BIN", "SYS", 1000}, {"", "", 0},          {"ABC", "", 1},
      {"", "A", 1000},      {"SYSSYS", "SYS", 1}, {"AB", "ABC", 1000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compare_char_order(c.name, c.key), c.weight) << c.name << " / " << c.key;
}

}  // namespace
