#include "index/index_edit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "index/index_lock.h"
#include "lookup/index_reader.h"
#include "lookup/wgtpth.h"
#include "names/name_table.h"
#include "names/table_lookup.h"
#include "names/table_writer.h"
#include "tests/test_dir.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> entries_of(const fs::path& index) {
  ranked_list list;
  EXPECT_EQ(read_index(index.c_str(), "", list, candidate_order::as_read), read_status::ok);
  std::vector<std::string> got;
  for (int i = 0; i < list.paths(); ++i) got.emplace_back(list.wp()[i].path);
  return got;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename());
  std::sort(v.begin(), v.end());
  return v;
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace

// The line goes after the last entry as the reader reads it, in place or by
// a rewrite, and every other entry stays as it was; taking it out again
// gives back the entries that were there.
TEST(index_edit, adds_and_takes_out_a_line_however_the_file_ends) {
  const std::string line = "\\home\\ann\\new";
  const long page = sysconf(_SC_PAGESIZE);
  struct {
    const char* label;
    std::string before;
  } cases[] = {
      {"empty", ""},
      {"LF lines", "\\a\n\\b\n"},
      {"CR LF lines", "\\a\r\n\\b\r\n"},
      {"no last line end", "\\a\n\\b"},
      {"a final Ctrl-Z", "\\a\n\\gamma\x1a"},
      {"a lone CR at the end", "\\a\n\\gamma\r"},
      {"a last line of 2999 bytes", "\\a\n" + std::string(max_path, 'x')},
      {"lines longer than 2999 bytes", std::string(7000, 'y') + "\n" + std::string(6000, 'z')},
      {"across a page", std::string(page - 3, 'x') + "\n"},
  };
  for (const auto& c : cases) {
    temp_dir t;
    fs::path idx = t.path / "index";
    write_file(idx, c.before);
    chmod(idx.c_str(), 0640);
    const std::vector<std::string> was = entries_of(idx);
    std::string why;
    ASSERT_EQ(add_line(idx, line, 0, why), line_edit::changed) << c.label << ": " << why;
    std::vector<std::string> want = was;
    want.push_back(line);
    EXPECT_EQ(entries_of(idx), want) << c.label;
    EXPECT_EQ(add_line(idx, line, 0, why), line_edit::unchanged) << c.label;
    struct stat st;
    stat(idx.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << c.label;
    ASSERT_EQ(remove_line(idx, line, 0, why), line_edit::changed) << c.label << ": " << why;
    EXPECT_EQ(entries_of(idx), was) << c.label;
    EXPECT_EQ(remove_line(idx, line, 0, why), line_edit::unchanged) << c.label;
    EXPECT_EQ(names_in(t.path), (std::vector<std::string>{"index", "index.lock"})) << c.label;
  }
}

// What a killed writer left beside the index, under any writer's name, the
// next writer removes; a live writer's file stays.
TEST(index_edit, the_next_writer_removes_what_a_killed_one_left) {
  temp_dir t;
  fs::path idx = t.path / "index";
  write_file(idx, "\\a\n\\b\n");
  write_file(t.path / "index.scan-AbC123", "a whole copy");
  write_file(t.path / "index.scan-live00", "being written");
  write_file(t.path / "index.backup", "the user's");
  int live = open((t.path / "index.scan-live00").c_str(), O_RDONLY);
  ASSERT_EQ(flock(live, LOCK_EX), 0);
  std::string why;
  // A writer that finds nothing to do touches nothing.
  EXPECT_EQ(remove_line(idx, "\\c", 0, why), line_edit::unchanged);
  EXPECT_TRUE(fs::exists(t.path / "index.scan-AbC123"));
  EXPECT_EQ(remove_line(idx, "\\b", 0, why), line_edit::changed);
  EXPECT_EQ(names_in(t.path),
            (std::vector<std::string>{"index", "index.backup", "index.lock", "index.scan-live00"}));
  close(live);
}

// A rewrite that cannot be completed leaves the index as it was, and no
// file beside it; a held lock is not waited for beyond its time.
TEST(index_edit, a_failed_or_locked_edit_changes_nothing) {
  temp_dir t;
  fs::path idx = t.path / "index";
  const std::string before = std::string(100'000, 'x') + "\n\\b\n";
  write_file(idx, before + "\x1a");
  std::string why;
  {
    // The soft limit alone, which can be raised again.
    struct rlimit was;
    getrlimit(RLIMIT_FSIZE, &was);
    struct rlimit small = {50'000, was.rlim_max};
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    line_edit added = add_line(idx, "\\new", 0, why);
    line_edit removed = remove_line(idx, "\\b", 0, why);
    setrlimit(RLIMIT_FSIZE, &was);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(added, line_edit::failed);
    EXPECT_EQ(removed, line_edit::failed);
    EXPECT_EQ(why, "cannot write beside it: File too large");
  }
  EXPECT_EQ(slurp(idx), before + "\x1a");
  EXPECT_EQ(names_in(t.path), (std::vector<std::string>{"index", "index.lock"}));

  int held = open(lock_path(idx).c_str(), O_RDONLY);
  pid_t child = fork();
  if (child == 0) {
    flock(held, LOCK_EX);
    pause();
    _exit(0);
  }
  close(held);
  while (true) {
    int fd = open(lock_path(idx).c_str(), O_RDONLY);
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    if (!free) break;
  }
  timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  EXPECT_EQ(forget_line(idx, "\\b", why), line_edit::busy);
  clock_gettime(CLOCK_MONOTONIC, &t1);
  double waited = (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
  EXPECT_GE(waited, 0.19);
  EXPECT_LT(waited, 1.0);
  EXPECT_EQ(why, "a scan or another zfn holds its lock");
  EXPECT_EQ(slurp(idx), before + "\x1a");
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

namespace {

// Whether a lookup of every entry goes through the table beside `index`,
// and finds there what reading the index whole finds.
bool table_serves(const fs::path& index) {
  std::unique_ptr<candidate_pages> pages;
  bool through_table = false;
  if (look_up(index.c_str(), "", pages, &through_table) != read_status::ok) return false;
  ranked_list whole;
  read_index(index.c_str(), "", whole);
  const int n = pages->count_upto(whole.paths() + 1);
  if (n != whole.paths()) return false;
  const wgtpth* wp = n ? pages->page(0, n) : nullptr;
  for (int i = 0; i < n; ++i)
    if (!wp || std::string_view(wp[i].path) != whole.wp()[i].path) return false;
  return through_table;
}

}  // namespace

// Every writer keeps the table of names true: by its header after an append
// in place, or after a rewrite that left the table's part of the index as
// it was, and by making it anew otherwise. The learner, at a prompt, does
// only the first and leaves the rest to the next writer; a missing table
// stays missing, for the scan to make.
TEST(index_edit, keeps_the_table_of_names_true) {
  temp_dir t;
  const fs::path idx = t.path / "index";
  const std::string table = name_table::path_for(idx.string());
  std::string body;
  for (int i = 0; i < 500; ++i) body += "\\d" + std::to_string(i) + "\\src\n";
  write_file(idx, body);
  ASSERT_EQ(write_table_for(idx), build_status::built);
  std::string why;
  // Lines of 2000 bytes: the second no longer fits the index's last page.
  auto long_line = [](char c) { return std::string(1, '\\').append(2000, c); };
  struct {
    const char* label;
    std::function<line_edit()> edit;
    bool in_place;
  } steps[] = {
      {"appended in place", [&] { return add_line(idx, "\\new\\src", 0, why); }, true},
      {"appended in place again", [&] { return add_line(idx, long_line('x'), 0, why); }, true},
      {"appended by a rewrite", [&] { return add_line(idx, long_line('y'), 0, why); }, false},
      {"an appended line taken out", [&] { return remove_line(idx, "\\new\\src", 0, why); }, false},
      {"a line of the table taken out", [&] { return remove_line(idx, "\\d7\\src", 0, why); },
       false},
      {"appended by the learner",
       [&] {
         index_lock lock;
         lock.take(idx, 0, why);
         return add_line_locked(idx, "\\learned", why, true);
       },
       true},
  };
  for (const auto& s : steps) {
    struct stat was, now;
    stat(idx.c_str(), &was);
    ASSERT_EQ(s.edit(), line_edit::changed) << s.label << ": " << why;
    stat(idx.c_str(), &now);
    EXPECT_EQ(now.st_ino == was.st_ino, s.in_place) << s.label;
    EXPECT_TRUE(table_serves(idx)) << s.label;
  }
  // A table made stale behind the writers' backs: the learner leaves it,
  // any other writer mends it.
  std::ofstream(idx, std::ios::app) << "\\by\\hand\n";
  index_lock lock;
  ASSERT_EQ(lock.take(idx, 0, why), index_lock::state::taken);
  EXPECT_EQ(add_line_locked(idx, "\\learned2", why, true), line_edit::changed);
  EXPECT_FALSE(table_serves(idx));
  EXPECT_EQ(add_line_locked(idx, "\\made", why, false), line_edit::changed);
  EXPECT_TRUE(table_serves(idx));
  // Appended lines past the table's end are folded into it once they are
  // many, but not by the learner.
  for (int i = 0; i < 100; ++i) {
    std::string line = long_line('l');
    line += std::string(1, '\\').append(std::to_string(i)).append(900, 'l');
    ASSERT_EQ(add_line_locked(idx, line, why, true), line_edit::changed);
  }
  struct stat before;
  stat(table.c_str(), &before);
  ASSERT_EQ(add_line_locked(idx, "\\md", why, false), line_edit::changed);
  struct stat after;
  stat(table.c_str(), &after);
  EXPECT_NE(before.st_ino, after.st_ino) << "the table was not made anew";
  EXPECT_TRUE(table_serves(idx));
  // A table that is gone stays gone, and a killed writer's table is removed.
  write_file(t.path / "index.names.scan-AbC123", "a killed writer's");
  fs::remove(table);
  EXPECT_EQ(add_line_locked(idx, "\\after", why, false), line_edit::changed);
  EXPECT_EQ(names_in(t.path), (std::vector<std::string>{"index", "index.lock"}));
}
