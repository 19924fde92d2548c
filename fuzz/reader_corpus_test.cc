/*
 * Runs each regular file in the ZFN_READER_CORPUS directory through check_reader, in all its ways,
 * and expects no difference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/reader_check.h"

namespace {

// Every seed and every input the fuzzer once failed on stays a case here.
TEST(reader_corpus, fast_reader_agrees_with_the_reference) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(ZFN_READER_CORPUS))
    if (e.is_regular_file()) files.push_back(e.path());
  // A directory gives its entries in no set order; sorted, failures are listed alike each run.
  std::sort(files.begin(), files.end());
  // An empty directory would otherwise pass with nothing checked.
  ASSERT_FALSE(files.empty()) << "no corpus in " << ZFN_READER_CORPUS;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::string input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(check_reader(input, ways::all), "") << file.filename();
  }
}

}  // namespace
