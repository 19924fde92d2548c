#include "use/use_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "lookup/key_finder.h"
#include "tests/test_dir.h"
#include "use/use_fold.h"
#include "use/use_format.h"

namespace fs = std::filesystem;

namespace {

constexpr double day = 24 * 3600.0;
// A moment of no meaning, far from the epoch as real times are.
constexpr double t0 = 1.8e9;

// An index (its bytes are no matter to the record) in a folder of its own,
// and its record's log.
struct record_fixture : testing::Test {
  temp_dir dir;
  std::string index = (dir.path / "index").string();
  std::string visits = visits_path(index);
  std::string folded = folded_path(visits);
  record_fixture() {
    std::ofstream(index) << "\\a\n";
    EXPECT_TRUE(make_log(index));
  }

  // Appends one visit for each path (as the shell's pwd -P prints it), as
  // made up to time t.
  void visit(const std::vector<std::string>& paths, double t) {
    std::ofstream out(visits, std::ios::app | std::ios::binary);
    for (const std::string& p : paths) out << p << '\n';
    out.close();
    set_mtime(visits, t);
  }
  static void set_mtime(const std::string& path, double t) {
    timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(t), 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  // The keys the record gives at `now` to each of `lines`.
  std::vector<uint32_t> keys(const std::vector<std::string>& lines, double now) {
    auto r = use_record::open(visits, now);
    std::vector<uint32_t> got;
    for (const std::string& l : lines) got.push_back(r->key(l.data(), l.size()));
    return got;
  }
  std::map<std::string, uint32_t> all_keys(double now) {
    std::map<std::string, uint32_t> got;
    use_record::open(visits, now)->each([&](std::string_view line, uint32_t key) {
      got[std::string(line)] = key;
    });
    return got;
  }
};

// `n` times `path`.
std::vector<std::string> times(int n, const std::string& path) {
  return std::vector<std::string>(n, path);
}

TEST_F(record_fixture, more_visits_and_later_ones_weigh_more_and_age_alike) {
  const std::vector<std::string> lines = {"\\a", "\\b", "\\c", "\\never", "\\d"};
  // Two weeks ago: d four times; then, up to now, b once, a three times, c
  // once, the last of them now: the visits of a fold are spread evenly
  // after those of the one before.
  visit(times(4, "/d"), t0 - 14 * day);
  ASSERT_EQ(fold_visits(index, 0, 0, t0 - 14 * day), fold_outcome::folded);
  visit({"/a", "/b", "/a", "/a", "/c"}, t0);
  const std::vector<uint32_t> k = keys(lines, t0);
  EXPECT_GT(k[0], k[2]) << "three visits over one";
  EXPECT_GT(k[2], k[1]) << "of one visit each, the later";
  EXPECT_EQ(k[3], 0u) << "never entered";
  EXPECT_GT(k[2], k[4]) << "four visits two weeks old are worth one now, no more";
  EXPECT_GT(k[4], 0u);
  // Folded, and later, the order stays.
  ASSERT_EQ(fold_visits(index, 0, 0, t0), fold_outcome::folded);
  EXPECT_EQ(keys(lines, t0), k) << "the same keys once folded";
  const std::vector<uint32_t> later = keys(lines, t0 + 10 * day);
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    for (size_t j = 0; j < lines.size(); ++j)
      EXPECT_EQ(k[i] < k[j], later[i] < later[j]) << lines[i] << " and " << lines[j];
}

// lines() gives what each() gives, once each, whether a directory's visits
// are folded, new, or both, and before any fold; lines_naming() those
// whose last component a key finds itself in, and where.
TEST_F(record_fixture, lines_give_each_directory_once) {
  auto check = [&](size_t directories) {
    const auto record = use_record::open(visits, t0);
    ASSERT_TRUE(record);
    std::multiset<std::string> each, lines;
    record->each([&](std::string_view line, uint32_t) { each.emplace(line); });
    record->lines([&](std::string_view line) { lines.emplace(line); });
    EXPECT_EQ(lines, each);
    EXPECT_EQ(each.size(), directories);
    using named = std::multiset<std::tuple<std::string, size_t, size_t>>;
    for (const char* k : {"", "SRC", "\\", "D\\", "B", "XYZ", "S"}) {
      key_finder key(k);
      named got, want;
      record->lines_naming(key, [&](std::string_view line, size_t at, size_t length) {
        got.emplace(line, at, length);
      });
      for (const std::string& line : each) {
        const std::string name = line.substr(line.rfind('\\') + 1);
        if (const char* hit = key.find(name.data(), name.data() + name.size()))
          want.emplace(line, hit - name.data(), name.size());
      }
      EXPECT_EQ(got, want) << k;
    }
  };
  visit({"/d/src", "/a/src/lib", "/b", "/D/Src", "/srcsrc/xsrc"}, t0 - day);
  check(5);  // a log never folded: no sums at all
  ASSERT_EQ(fold_visits(index, 0, 0, t0 - day), fold_outcome::folded);
  visit({"/b", "/c/srcs", "/d/src"}, t0);
  check(6);
}

TEST_F(record_fixture, the_log_holds_physical_paths_that_an_index_can_hold) {
  std::ofstream(visits, std::ios::binary) << "/ok\nrelative\n/back\\slash\n/cr\r\n/half";
  set_mtime(visits, t0);
  std::map<std::string, uint32_t> got = all_keys(t0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got.begin()->first, "\\ok");
  // The line being written counts once it ends.
  std::ofstream(visits, std::ios::app | std::ios::binary) << "/done\n";
  set_mtime(visits, t0);
  EXPECT_EQ(all_keys(t0).count("\\half\\done"), 1u);
}

TEST_F(record_fixture, folds_age_the_sums_and_keep_them_bounded) {
  visit({"/old", "/recent"}, t0 - 30 * day);
  ASSERT_EQ(fold_visits(index, 0, 0, t0 - 30 * day), fold_outcome::folded);
  visit({"/recent"}, t0 - 20 * day);
  ASSERT_EQ(fold_visits(index, 0, 0, t0 - 20 * day), fold_outcome::folded);
  visit({"/now"}, t0);
  ASSERT_EQ(fold_visits(index, 0, 0, t0), fold_outcome::folded);
  std::map<std::string, uint32_t> got = all_keys(t0);
  EXPECT_EQ(got.count("\\old"), 0u) << "one visit four weeks old and more is forgotten";
  EXPECT_EQ(got.count("\\recent"), 1u);
  EXPECT_EQ(got.count("\\now"), 1u);

  // Past the most kept, the least used go: those entered once.
  std::vector<std::string> many;
  for (size_t i = 0; i < most_used_dirs; ++i) {
    many.push_back("/many/" + std::to_string(i));
    many.push_back(many.back());
  }
  for (int i = 0; i < 20; ++i) many.push_back("/once/" + std::to_string(i));
  visit(many, t0);
  ASSERT_EQ(fold_visits(index, 0, 0, t0), fold_outcome::folded);
  got = all_keys(t0);
  EXPECT_EQ(got.size(), most_used_dirs);
  EXPECT_EQ(got.count("\\once\\0") + got.count("\\now"), 0u);
  EXPECT_EQ(got.count("\\many\\9999"), 1u);
  EXPECT_LT(fs::file_size(folded), 64 * most_used_dirs) << "its size";
  EXPECT_EQ(fs::file_size(visits), tag_line(1).size()) << "a long log starts anew once folded";
}

// Whatever the sums hold, the record reads the same: the folds and a new
// log lose no visit and count none twice.
TEST_F(record_fixture, a_fold_changes_nothing_that_a_lookup_sees) {
  std::mt19937 rng(18);
  std::vector<std::string> seen;
  for (int round = 0; round < 8; ++round) {
    std::vector<std::string> v;
    for (int i = 0; i < 1500; ++i) v.push_back("/home/ann/p" + std::to_string(rng() % 300));
    const double t = t0 + round * day;
    visit(v, t);
    const std::map<std::string, uint32_t> before = all_keys(t);
    ASSERT_EQ(fold_visits(index, fold_worth_bytes, 0, t), fold_outcome::folded) << round;
    EXPECT_EQ(all_keys(t), before) << "round " << round;
    EXPECT_LT(fs::file_size(visits), log_restart_bytes + 20000u) << round;
  }
  EXPECT_EQ(fold_visits(index, fold_worth_bytes, 0, t0 + 8 * day), fold_outcome::unchanged);
}

// A fold killed at any moment leaves the old sums or the new, both of
// which read as the same record, and the next fold takes up what it left.
TEST_F(record_fixture, a_fold_killed_anywhere_loses_no_visit) {
  std::vector<std::string> v;
  for (size_t i = 0; i < most_used_dirs; ++i) v.push_back("/d/" + std::to_string(i % 4000));
  visit(v, t0);
  ASSERT_EQ(fold_visits(index, 0, 0, t0), fold_outcome::folded);
  const std::string index_bytes = slurp(index);
  std::mt19937 rng(5);
  int killed = 0;
  long window_us = 1;
  for (int round = 0; round < 40; ++round) {
    // A lookup reads the latest visits of a long unfolded part alone: a
    // fold now and then keeps it short, as the shells' hook does.
    if (round % 3 == 0) {
      const auto start = std::chrono::steady_clock::now();
      ASSERT_NE(fold_visits(index, 0, 0, t0 + round * 3600), fold_outcome::failed);
      // The kills fall anywhere in a fold's time, and after it.
      window_us = 2 * std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count() +
                  1;
    }
    std::vector<std::string> more;
    for (int i = 0; i < 2000; ++i) more.push_back("/d/" + std::to_string(rng() % 5000));
    const double t = t0 + (round + 1) * 3600;
    visit(more, t);
    const std::map<std::string, uint32_t> before = all_keys(t);
    pid_t pid = fork();
    if (pid == 0) {
      fold_visits(index, 0, 0, t);
      _exit(0);
    }
    usleep(rng() % window_us);
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
    killed += WIFSIGNALED(status);
    EXPECT_EQ(all_keys(t), before) << "round " << round;
    EXPECT_EQ(slurp(index), index_bytes) << "round " << round;
  }
  EXPECT_GT(killed, 10) << "folds cut short";
  EXPECT_LT(killed, 38) << "folds done";
  visit({"/last"}, t0 + 41 * 3600);
  ASSERT_EQ(fold_visits(index, 0, 0, t0 + 41 * 3600), fold_outcome::folded);
  for (const auto& e : fs::directory_iterator(dir.path))
    EXPECT_EQ(e.path().filename().string().find(".scan-"), std::string::npos) << e.path();
}

// Should the log be removed, the shell makes it anew (with the user's
// umask, perhaps in the inode of the one removed): its visits all count,
// and the next fold puts a log of its own in its place.
TEST_F(record_fixture, a_log_the_shell_made_anew_is_read_whole) {
  visit({"/a", "/a"}, t0);
  ASSERT_EQ(fold_visits(index, 0, 0, t0), fold_outcome::folded);
  const uint32_t twice = keys({"\\a"}, t0)[0];
  fs::remove(visits);
  std::ofstream(visits, std::ios::binary) << "/a\n";
  fs::permissions(visits, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
  set_mtime(visits, t0);
  const uint32_t thrice = keys({"\\a"}, t0)[0];
  EXPECT_GT(thrice, twice);
  ASSERT_EQ(fold_visits(index, 0, 0, t0), fold_outcome::folded);
  EXPECT_EQ(keys({"\\a"}, t0)[0], thrice);
  EXPECT_EQ(tag_of(slurp(visits)) != 0, true);
  EXPECT_EQ(fs::status(visits).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(record_fixture, forget_takes_a_directory_out) {
  visit({"/gone", "/kept", "/gone"}, t0);
  ASSERT_EQ(fold_visits(index, 0, 0, t0), fold_outcome::folded);
  visit({"/gone"}, t0);
  const uint32_t kept = keys({"\\kept"}, t0)[0];
  ASSERT_EQ(forget_visits(index, "\\gone", 0, t0), fold_outcome::folded);
  EXPECT_EQ(keys({"\\gone", "\\kept"}, t0), (std::vector<uint32_t>{0, kept}));

  // Without a record, forgetting makes none.
  temp_dir other;
  const std::string bare = (other.path / "index").string();
  std::ofstream(bare) << "";
  EXPECT_EQ(forget_visits(bare, "\\x", 0, t0), fold_outcome::unchanged);
  EXPECT_EQ(std::distance(fs::directory_iterator(other.path), fs::directory_iterator()), 2)
      << "the index and its lock";
}

TEST_F(record_fixture, only_files_of_the_users_own_are_read) {
  visit({"/a"}, t0);
  ASSERT_EQ(fold_visits(index, 0, 0, t0), fold_outcome::folded);
  ASSERT_EQ(keys({"\\a"}, t0)[0] > 0, true);
  fs::permissions(folded, fs::perms::others_write, fs::perm_options::add);
  fs::permissions(visits, fs::perms::others_write, fs::perm_options::add);
  EXPECT_EQ(keys({"\\a"}, t0)[0], 0u) << "files others may write";
  EXPECT_FALSE(make_log(index));
  fs::remove(visits);
  fs::remove(folded);
  fs::create_symlink(dir.path / "elsewhere", visits);
  EXPECT_FALSE(make_log(index)) << "a link";
  EXPECT_FALSE(fs::exists(dir.path / "elsewhere"));
  fs::remove(visits);
  ASSERT_TRUE(make_log(index));
  EXPECT_EQ(fs::status(visits).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(use_key, follows_the_level_to_a_tenth_of_a_second) {
  const double now = t0;
  EXPECT_LT(use_key(visit_level(now - 0.1), now), use_key(visit_level(now), now));
  EXPECT_LT(use_key(visit_level(now - 400 * day), now), use_key(visit_level(now - 20 * day), now));
  EXPECT_GE(use_key(visit_level(now - 4000 * day), now), 1u) << "never 0, the key of none";
  EXPECT_EQ(use_key(joined_level(visit_level(now), visit_level(now)), now),
            use_key(visit_level(now + half_life_s), now))
      << "two visits now are worth one a week later";
}

}  // namespace
