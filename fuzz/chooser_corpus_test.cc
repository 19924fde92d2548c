/*
 * Replays each regular file of the corpus directory through check_chooser, which returns an empty
 * string when the case holds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/chooser_check.h"

namespace {

// Every seed and every input the fuzzer once failed on stays a case here.
TEST(chooser_corpus, every_case_ends_as_its_keys_say_and_leaves_the_screen) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(ZFN_CHOOSER_CORPUS))
    if (e.is_regular_file()) files.push_back(e.path());
  // Directory iteration has no set order; sorting keeps failure reports in the same order between
  // runs.
  std::sort(files.begin(), files.end());
  // An empty corpus would otherwise pass with nothing checked.
  ASSERT_FALSE(files.empty()) << "no corpus in " << ZFN_CHOOSER_CORPUS;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::string input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A failure here does not stop the loop, so later files still run.
    EXPECT_EQ(check_chooser(input), "") << file.filename();
  }
}

}  // namespace
