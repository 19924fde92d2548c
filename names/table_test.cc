/*
 * Checks the name table against the index it is made from: an index is written in a temporary
 * directory, its table is built beside it, and the same question is put both ways. Answers that
 * come through the table must equal those of a plain reading of the index, for lookup, completion
 * and the learner's question alike. Other tests change the index, or damage, replace or remove the
 * table, between the building and the asking, and expect the same answer still. Because a fallback
 * to the index gives equal answers too, several tests also check which way was taken.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lookup/fold.h"
#include "lookup/index_reader.h"
#include "lookup/ranked_list.h"
#include "names/name_table.h"
#include "names/table_build.h"
#include "names/table_lookup.h"
#include "names/table_query.h"
#include "names/table_writer.h"
#include "tests/test_dir.h"

namespace {

using namespace std::string_literals;
using entries = std::vector<std::pair<std::string, int>>;

// Rewrites an existing file in place, so the file keeps its inode. The stream is a temporary,
// closed at the end of the statement, so a stat or open that follows sees the whole body.
void put(const std::string& path, const std::string& body) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << body;
}

// Writes the table of the index at `index` beside it; false when it could
// not be built.
bool make_table(const std::string& index) {
  int fd = open(index.c_str(), O_RDONLY);
  struct stat st;
  fstat(fd, &st);
  // The mode counts only when the file is created. An existing table keeps its owner and
  // permissions, and a link is followed to its target.
  int out = open(name_table::path_for(index).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  fd_sink sink(out);
  build_status status = write_name_table(fd, st, sink);
  close(fd);
  close(out);
  return status == build_status::built;
}

// The answer the table is measured against. The paths and weights are copied out of the list, and
// the vector keeps their order, so a comparison catches a wrong order as well as a wrong
// candidate.
entries read_whole(const std::string& index, const char* key) {
  ranked_list list;
  EXPECT_EQ(read_index(index.c_str(), key, list), read_status::ok);
  entries got;
  for (int i = 0; i < list.paths(); ++i) got.emplace_back(list.wp()[i].path, list.wp()[i].weight);
  return got;
}

// The candidates by look_up, taken a page at a time as the chooser takes
// them.
entries looked_up(const std::string& index, const char* key, bool* through_table = nullptr) {
  std::unique_ptr<candidate_pages> pages;
  EXPECT_EQ(look_up(index.c_str(), key, pages, through_table), read_status::ok);
  entries got;
  // A failed EXPECT_EQ does not leave the function, and pages is set only when the status is ok,
  // so null must be caught before the loop.
  if (!pages) return got;
  // Asks only whether one more candidate exists before taking a page, as a chooser would. With 20
  // candidates the pages start at 0, 9 and 18 and hold 9, 9 and 2; at 27 the count stays at 20 and
  // the loop ends.
  for (int first = 0; pages->count_upto(first + 1) > first; first += 9) {
    int n = pages->count_upto(first + 9) - first;
    const wgtpth* wp = pages->page(first, n);
    if (!wp) {
      ADD_FAILURE() << "no page at " << first;
      break;
    }
    for (int i = 0; i < n; ++i) got.emplace_back(wp[i].path, wp[i].weight);
  }
  return got;
}

// Opens the table against a fresh stat of the index, so any change made to either file since the
// build is taken into account.
bool table_usable(const std::string& index) {
  struct stat st;
  if (stat(index.c_str(), &st) != 0) return false;
  return name_table::open(name_table::path_for(index).c_str(), st) != nullptr;
}

std::string s(size_t n, char c) {
  return std::string(n, c);
}

TEST(name_table, gives_what_reading_the_index_gives) {
  // Three bytes of drive and backslash and 2996 letters make 2999 bytes; the bodies below use
  // lines of this length, one shorter and longer ones, to try how long lines are cut.
  const std::string a2999 = "X:\\" + s(2996, 'A');
  std::string many;
  // 7919 shares no factor with 3000, so the directory numbers 0 to 2999 come up once each but out
  // of order: 0, 1919, 838 and so on. The index is therefore not already sorted.
  for (int i = 0; i < 3000; ++i)
    many += "C:\\D" + std::to_string(i * 7919 % 3000) + (i % 3 ? "\\src\r\n" : "\\Sys\\Src\n");
  // The bodies vary what decides where an entry ends: carriage returns, a missing last line feed,
  // 0x1a bytes, NULs, empty lines and overlong ones. The s suffix keeps the bytes after an
  // embedded NUL, which a plain literal would lose on conversion to a string.
  const std::string bodies[] = {
      "",
      "C:\\SYS\r\nD:\\SYS\n",
      "C:\\A\rSYS\nC:\\SYS\r\r\n",
      "C:\\A\nC:\\SYSTEM",
      "C:\\SYS\n\x1a",
      "C:\\SYS\x1a",
      "C:\\SYS\x1a\nC:\\\x1aSYS\n",
      "C:\\SYS\r\x1a",
      "C:\\SY\0SYS\\SYS\nC:\\SYS\0X\n"s,
      "X:\\A\0"s + s(2994, 'B') + "SYS\n",
      "\n\nC:\\\nC:\\A",
      "D:\\SYSTEM\nC:\\\xe4\\SYSTEM\nC:\\A\\SYSTEM\nc:\\os2\\system\nC:\\OS2\\SYSTEM\n",
      "C:\\SYS\nC:\\SYS\n",
      a2999 + "\n" + a2999 + "\r\n" + a2999.substr(0, 2998) + "\r\r\n",
      a2999 + "SYS\\X\\MYSYS\n" + a2999 + a2999 + "SYS\x1a",
      many,
      many + "C:\\last\\src",
  };
  // Includes the empty key, one with a backslash, which no name holds, and a byte outside ASCII.
  const char* const keys[] = {"", "SYS", "SRC", "SYSTEM", "A", "X\\Y", "\xe4", "S"};
  temp_dir dir;
  const std::string index = dir.path / "index";
  for (const std::string& body : bodies) {
    put(index, body);
    ASSERT_TRUE(make_table(index));
    ASSERT_TRUE(table_usable(index));
    for (const char* key : keys) {
      // Starts false, so that only look_up can make it true. Without this check a lookup that fell
      // back to the index would pass unnoticed.
      bool through_table = false;
      EXPECT_EQ(looked_up(index, key, &through_table), read_whole(index, key))
          << "key \"" << key << "\", body of " << body.size() << " bytes";
      EXPECT_TRUE(through_table);
    }
  }
}

// An index of many entries, some of whose names the key "src" is in.
std::string many_entries(int n) {
  std::string body;
  for (int i = 0; i < n; ++i)
    body += "C:\\D" + std::to_string(i * 7919 % n) + (i % 3 ? "\\src\n" : "\\xSrc\\lib\n");
  return body;
}

// Toggles one bit, so the byte is sure to change and a second flip at the same place would restore
// it. A failed ASSERT_EQ here leaves only this function, not the test that called it.
void flip(const std::string& file, off_t at) {
  int fd = open(file.c_str(), O_RDWR);
  char c;
  ASSERT_EQ(pread(fd, &c, 1, at), 1);
  c ^= 0x20;
  ASSERT_EQ(pwrite(fd, &c, 1, at), 1);
  close(fd);
}

off_t file_size(const std::string& file) {
  struct stat st;
  return stat(file.c_str(), &st) == 0 ? st.st_size : -1;
}

// A table that is not the index's own as it stands, or not whole, is never
// used; the index is read as if there were none, and the answer is the
// same.
TEST(name_table, one_not_made_for_the_index_as_it_stands_is_not_used) {
  temp_dir dir;
  const std::string index = dir.path / "index", table = name_table::path_for(index);
  const std::string body = many_entries(5000);
  // Each case makes one change to a good pair of index and table. The lambdas capture by reference
  // and run later, in the loop, once that pair has been built.
  struct {
    const char* label;
    std::function<void()> change;
    bool needs_root = false;
  } cases[] = {
      {"missing", [&] { unlink(table.c_str()); }},
      {"index touched", [&] { utimensat(AT_FDCWD, index.c_str(), nullptr, 0); }},
      {"index appended to, the table not told",
       [&] { std::ofstream(index, std::ios::app) << "C:\\new\\src\n"; }},
      {"index replaced by another",
       [&] {
         put(index + ".new", body + "C:\\X\\src\n");
         rename((index + ".new").c_str(), index.c_str());
       }},
      {"index rewritten in place, same size",
       [&] {
         // The size and inode stay as they were and only the first byte differs, so a comparison
         // of sizes alone would miss this.
         int fd = open(index.c_str(), O_WRONLY);
         (void)!pwrite(fd, "E", 1, 0);
         close(fd);
       }},
      {"writable by its group", [&] { chmod(table.c_str(), 0620); }},
      {"writable by all", [&] { chmod(table.c_str(), 0666); }},
      {"another user's", [&] { (void)!chown(table.c_str(), 65534, 65534); }, true},
      {"a link to a good table",
       [&] {
         // The link's target is the good table itself, unchanged, so the link is the only ground
         // for refusing it.
         rename(table.c_str(), (table + ".real").c_str());
         (void)!symlink((table + ".real").c_str(), table.c_str());
       }},
      {"header damaged", [&] { flip(table, file_size(table) - 20); }},
      {"a block's checksum damaged",
       [&] { flip(table, file_size(table) - sizeof(table_header) - 4); }},
      {"cut short", [&] { (void)!truncate(table.c_str(), file_size(table) - 8); }},
      {"empty", [&] { (void)!truncate(table.c_str(), 0); }},
  };
  for (const auto& c : cases) {
    if (c.needs_root && geteuid() != 0) {
      fprintf(stderr, "%s: needs root to give a file away; not checked\n", c.label);
      continue;
    }
    put(index, body);
    unlink((table + ".real").c_str());
    ASSERT_TRUE(make_table(index));
    // Shows the table was good before the change, so that the refusal below can be put down to the
    // change alone.
    ASSERT_TRUE(table_usable(index)) << c.label;
    c.change();
    EXPECT_FALSE(table_usable(index)) << c.label;
    // Starts true, so the check below passes only if look_up itself reports that the index was
    // read.
    bool through_table = true;
    EXPECT_EQ(looked_up(index, "src", &through_table), read_whole(index, "src")) << c.label;
    EXPECT_FALSE(through_table) << c.label;
    // Makes the next build create a new file. Otherwise the loosened permissions or the foreign
    // owner of one case would carry over, and a link left behind would be written through.
    unlink(table.c_str());
  }
}

// A block damaged where the header cannot tell: found when it is read,
// before the first page or after it, and the index is read instead.
TEST(name_table, a_damaged_block_is_found_and_the_index_read_instead) {
  temp_dir dir;
  const std::string index = dir.path / "index", table = name_table::path_for(index);
  put(index, many_entries(60000));
  const entries whole = read_whole(index, "src");
  ASSERT_TRUE(make_table(index));
  const off_t size = file_size(table);
  // These offsets stay clear of the table's last bytes, whose damage is noticed on opening. The
  // table must still open here, so that the damage can only be met while looking up.
  for (off_t at : {off_t{3}, size / 4, size / 2, size * 3 / 4, size - 100000}) {
    ASSERT_TRUE(make_table(index));
    flip(table, at);
    ASSERT_TRUE(table_usable(index)) << at;
    // Which way was taken is not asked: a flip in a block this key does not need may leave the
    // table to answer.
    EXPECT_EQ(looked_up(index, "src"), whole) << "flipped at " << at << " of " << size;
  }
}

// The lines a writer appends in place are read from the index as they
// stand, and the table, told of the append, goes on being used.
TEST(name_table, lines_appended_and_told_are_read_beside_the_table) {
  temp_dir dir;
  const std::string index = dir.path / "index";
  // The last line has no line feed, so the table is built over an index with an unfinished entry;
  // the first append begins with the line feed that ends it.
  put(index, many_entries(3000) + "C:\\unended\\src");
  ASSERT_EQ(write_table_for(index), build_status::built);
  for (const char* line : {"\nC:\\a\\src\n", "C:\\B\\SRC\r\n", "C:\\c\\srcx\n\x1a"}) {
    struct stat before, after;
    ASSERT_EQ(stat(index.c_str(), &before), 0);
    std::ofstream(index, std::ios::app) << line;
    ASSERT_EQ(stat(index.c_str(), &after), 0);
    // The table is not rebuilt between rounds, so the appended lines add up: by the third round,
    // all three appends lie beyond what it was built from.
    EXPECT_EQ(table_after_change(index, before, after, before.st_size), table_change::kept);
    ASSERT_TRUE(table_usable(index)) << line;
    for (const char* key : {"src", "", "C"}) {
      bool through_table = false;
      EXPECT_EQ(looked_up(index, key, &through_table), read_whole(index, key)) << line << key;
      EXPECT_TRUE(through_table);
    }
  }
  // Told of an append it did not describe the index before, it stays
  // unused.
  struct stat before, after;
  ASSERT_EQ(stat(index.c_str(), &before), 0);
  std::ofstream(index, std::ios::app) << "C:\\d\\src\n";
  std::ofstream(index, std::ios::app) << "C:\\e\\src\n";
  ASSERT_EQ(stat(index.c_str(), &after), 0);
  // The first of the two appends is 9 bytes long, so this is the size the index had between them.
  // The table was last told of a smaller size, so the state given does not match what it knows.
  before.st_size += 9;
  EXPECT_EQ(table_after_change(index, before, after, before.st_size), table_change::stale);
  EXPECT_FALSE(table_usable(index));
}

// Completion's answer the plain way: every entry read, the names that
// begin with the word kept.
std::vector<std::string> completions_read(const std::string& index, const std::string& word) {
  std::string key = word;
  for (char& c : key) c = static_cast<char>(fold(c));
  std::vector<std::string> names;
  for (const auto& [path, weight] : read_whole(index, "")) {
    std::string name =
        path.substr(path.rfind('\\') == std::string::npos ? 0 : path.rfind('\\') + 1);
    // substr stops at the end of a name shorter than the word, which leaves a start that cannot
    // equal the key.
    std::string start = name.substr(0, key.size());
    for (char& c : start) c = static_cast<char>(fold(c));
    if (!name.empty() && start == key) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  // unique drops only neighbours that are equal, so the sort must come first; it also gives the
  // ascending byte order that table_completions promises.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// Whether the index holds `entry` as one of its entries, the plain way:
// every entry read.
bool holds_entry_read(const std::string& index, const std::string& entry) {
  for (const auto& [path, weight] : read_whole(index, ""))
    if (path == entry) return true;
  return false;
}

TEST(name_table, completes_and_answers_the_learner_as_the_index_does) {
  temp_dir dir;
  const std::string index = dir.path / "index";
  const std::string body = many_entries(2000) + "C:\\Src\r\nC:\\SRC\\\nC:\\\xe4src\n" + "X:\\" +
                           s(2996, 'A') + "\nC:\\nul\0\\src\nC:\\src\rx\n"s;
  // Added after the table is built, so these two entries can be found only by reading the lines
  // after the table's end.
  const std::string appended = "C:\\new\\srcnew\nC:\\tail\\Src\x1a"s;
  put(index, body);
  ASSERT_EQ(write_table_for(index), build_status::built);
  struct stat before, after;
  stat(index.c_str(), &before);
  std::ofstream(index, std::ios::app) << appended;
  stat(index.c_str(), &after);
  ASSERT_EQ(table_after_change(index, before, after, before.st_size), table_change::kept);
  // The words reach both ways of gathering names: the empty word spans all spellings, which are
  // walked in byte order, while zz spans none and takes the sorting branch. The word with a
  // backslash skips the names altogether and must still succeed with no completions.
  for (const char* word : {"", "s", "SR", "src", "srcn", "x", "\xe4", "C", "zz", "a\\b"}) {
    std::vector<std::string> got;
    // A false return would mean that the table was not used. The names are copied because a view
    // is valid only during its call.
    ASSERT_TRUE(table_completions(index.c_str(), word, [&](std::string_view name) {
      got.emplace_back(name);
    })) << word;
    EXPECT_EQ(got, completions_read(index, word)) << word;
  }
  // Near misses stand beside real entries. With 2000 entries, directory 7 comes from i = 1753,
  // which 3 does not divide, so C:\D7\src is held and C:\D7\xSrc\lib is not.
  for (const std::string& line :
       {"C:\\D7\\src"s, "C:\\D7\\xSrc\\lib"s, "C:\\D7\\xsrc\\lib"s, "C:\\Src"s, "C:\\SRC\\"s,
        "C:\\SRC"s, "X:\\" + s(2996, 'A'), "C:\\nul"s, "C:\\src\rx"s, "C:\\new\\srcnew"s,
        "C:\\tail\\Src"s, "C:\\tail\\Sr"s, "C:\\nowhere"s, ""s}) {
    auto got = table_holds_entry(index.c_str(), line);
    // An empty result means that no answer was given, which differs from an answer of false, and
    // it must be ruled out before the value is read.
    ASSERT_TRUE(got) << line;
    EXPECT_EQ(*got, holds_entry_read(index, line)) << line;
  }
}

}  // namespace
