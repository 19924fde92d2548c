/*
 * Checks find_entry, appended_entry and without_entries against the lookup's reader itself, so the
 * rules for splitting bytes into entries are not written out a second time here. check_writers
 * reads the bytes before and after each edit and compares lists of entries, not raw bytes. One
 * test feeds it hand-made line ends and piece borders, the other random bytes.
 */
#include "index/index_lines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "lookup/index_reader.h"
#include "lookup/wgtpth.h"

namespace {

// The entries that the lookup's reader takes from `bytes`, in their order.
std::vector<std::string> read_back(const std::string& bytes) {
  FILE* f = tmpfile();
  fwrite(bytes.data(), 1, bytes.size(), f);
  // The reader works on the descriptor, so bytes still in stdio's buffer would be missing from
  // what it reads.
  fflush(f);
  lseek(fileno(f), 0, SEEK_SET);
  ranked_list list;
  EXPECT_EQ(read_index_fd(fileno(f), "", list, candidate_order::as_read), read_status::ok);
  fclose(f);
  std::vector<std::string> got;
  for (int i = 0; i < list.paths(); ++i) got.emplace_back(list.wp()[i].path);
  return got;
}

// The new bytes take the place of a final Ctrl-Z, which read_part has cut off.
std::string added(const std::string& bytes, const std::string& entry) {
  std::string_view part = read_part(bytes);
  return std::string(part) + appended_entry(part, entry);
}

// Spans found in the read part fit the whole bytes too, as read_part cuts only at the end; a final
// Ctrl-Z is thus kept.
std::string removed(const std::string& bytes, const std::string& entry) {
  return without_entries(bytes, find_entry(read_part(bytes), entry));
}

// What adding, finding and taking out `entry` must do to `bytes`, by the
// reader's own reading of the bytes before and after.
void check_writers(const std::string& bytes, const std::string& entry, const std::string& label) {
  const std::vector<std::string> before = read_back(bytes);
  const bool held = std::find(before.begin(), before.end(), entry) != before.end();
  EXPECT_EQ(!find_entry(read_part(bytes), entry).empty(), held) << label << ": found";
  std::vector<std::string> want = before;
  // An entry already held is expected twice: appended_entry does not look for it.
  want.push_back(entry);
  EXPECT_EQ(read_back(added(bytes, entry)), want) << label << ": added";
  want = before;
  std::erase(want, entry);
  EXPECT_EQ(read_back(removed(bytes, entry)), want) << label << ": taken out";
}

const std::string p2999(max_path, 'p');

}  // namespace

TEST(index_lines, add_find_and_take_out_as_the_reader_reads) {
  const std::string e = "\\home\\ann\\src";
  // Sizes are chosen around the piece of 2999 bytes. With p2999.substr(3) the entry starts at byte
  // 2996, no multiple of 2999, so it must not be found. After 2998 bytes and a CR it starts at
  // 2999 and is found; taking it out brings that CR before a line feed, where without_entries must
  // put another CR between.
  struct {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"the entry alone", e + "\n"},
      {"LF lines", "\\a\n" + e + "\n\\b\n"},
      {"CR LF lines", "\\a\r\n" + e + "\r\n\\b\r\n"},
      {"the last line without its end", "\\a\n" + e},
      {"a final Ctrl-Z", "\\a\n\\gamma\x1a"},
      {"the entry before a final Ctrl-Z", "\\a\n" + e + "\x1a"},
      {"a lone CR at the end", "\\a\n\\gamma\r"},
      {"a CR before a final Ctrl-Z", "\\gamma\r\x1a"},
      {"a Ctrl-Z alone", "\x1a"},
      {"the entry as the start of a longer line", e + "x\n"},
      {"the entry as the end of a line", "\\x" + e + "\n"},
      {"the entry cut by a NUL", e + std::string(1, '\0') + "junk\n"},
      {"a last line of 2999 bytes without its end", "\\a\n" + p2999},
      {"a last line of 2999 bytes ending in CR", "\\a\n" + p2999.substr(1) + "\r"},
      {"a line of 2999 bytes and its LF", p2999 + "\n" + e + "\n"},
      {"a line of 2999 bytes and CR LF", p2999 + "\r\n" + e + "\r\n"},
      {"a line of 2998 bytes and CR LF", p2999.substr(1) + "\r\n"},
      {"the entry as the second piece of a line", p2999 + e + "\n\\b\n"},
      {"the entry as the last piece, at the end", p2999 + e},
      {"the entry as a piece after one ending in CR", p2999.substr(1) + "\r" + e + "\n\n"},
      {"the entry inside a piece", p2999.substr(3) + e + "\n"},
      {"the entry twice", e + "\n\\a\n" + e + "\r\n"},
  };
  for (const auto& c : cases) check_writers(c.bytes, e, c.label);
  check_writers("\\a\n", p2999, "an entry of 2999 bytes");
  // The line feed after such an entry is byte 3000 of the line, the last one piece_at looks at.
  check_writers("\\a\n" + p2999 + "\n\\b", p2999, "an entry of 2999 bytes, there");
}

// Random indexes of the bytes that the rules turn on, with lines short and
// long, for the cases no table thought of.
TEST(index_lines, random_indexes_keep_every_other_entry) {
  // The fixed seed gives the same indexes each time, so a run number in a failure can be repeated.
  std::mt19937 rng(20270102);
  const char bytes[] = {'a', '\\', '\r', '\n', '\x1a', '\0'};
  const std::string entries[] = {"\\a", "a", "\\", std::string(max_path, 'a'),
                                 std::string(max_path - 1, 'a') + "\r"};
  for (int run = 0; run < 300; ++run) {
    std::string index;
    for (int n = rng() % 12; n-- > 0;) {
      if (rng() % 4 == 0) index += entries[rng() % 4];
      size_t len = rng() % 3 == 0 ? rng() % 7000 : rng() % 6;
      for (size_t i = 0; i < len; ++i) index += rng() % 6 ? 'a' : bytes[rng() % sizeof bytes];
      index += rng() % 2 ? "\n" : "\r\n";
    }
    // Only the line feed goes, so a last line ended by CR LF is left with a lone CR.
    if (!index.empty() && rng() % 3 == 0) index.pop_back();
    for (const std::string& e : entries)
      check_writers(index, e, "run " + std::to_string(run) + ", " + std::to_string(e.size()));
  }
}
