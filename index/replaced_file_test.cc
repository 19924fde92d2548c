/*
 * Checks on real files, each test in a temporary directory of its own, what open(), write() and
 * commit() leave on the disk: content, mode, inode and names. The inode tells a rename, which
 * brings in a new file, from an old file left or patched in place. Where the directory is looked
 * at after a replacement, an inner block ends the replaced_file first, as its destructor removes
 * an uncommitted temporary file.
 */
#include "index/replaced_file.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/test_dir.h"

namespace fs = std::filesystem;

namespace {

// Sorted, since a directory is iterated in no set order and the tests compare whole lists.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename());
  std::sort(v.begin(), v.end());
  return v;
}

// 0 stands for a missing file, so a target that was not there before counts as a changed inode
// once it exists.
ino_t inode(const fs::path& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

TEST(replaced_file, writes_only_what_differs_from_the_old_content) {
  using o = replaced_file::outcome;
  // `pieces` is cut at each '|', one write() a piece: "bo|dy" after the prefix "HDR2" makes
  // "HDR2body" against the old "HDR1body"; only the prefix differs, so the old file is patched and
  // keeps its inode.
  struct {
    const char* label;
    bool old_exists;
    std::string old, prefix, pieces, want;
    o outcome;
    bool same_inode;
  } cases[] = {
      {"no old file", false, "", "", "abc|def", "abcdef", o::replaced, false},
      {"equal", true, "abcdef", "", "abc|def", "abcdef", o::unchanged, true},
      {"equal, empty", true, "", "", "", "", o::unchanged, true},
      {"differs at the end", true, "abcdef", "", "abc|deX", "abcdeX", o::replaced, false},
      {"new is longer", true, "abc", "", "abc|def", "abcdef", o::replaced, false},
      {"new is shorter", true, "abcdef", "", "abc", "abc", o::replaced, false},
      {"prefix alone differs", true, "HDR1body", "HDR2", "bo|dy", "HDR2body", o::patched, true},
      {"prefix equal", true, "HDR1body", "HDR1", "body", "HDR1body", o::unchanged, true},
      {"prefix and body differ", true, "HDR1body", "HDR2", "bodX", "HDR2bodX", o::replaced, false},
      {"prefix, no old file", false, "", "HDR2", "body", "HDR2body", o::replaced, false},
  };
  for (const auto& c : cases) {
    temp_dir t;
    fs::path target = t.path / "index";
    if (c.old_exists) std::ofstream(target, std::ios::binary) << c.old;
    ino_t before = inode(target);
    {
      replaced_file f;
      ASSERT_TRUE(f.open(target, c.prefix)) << c.label;
      std::stringstream pieces(c.pieces);
      for (std::string p; std::getline(pieces, p, '|');) ASSERT_TRUE(f.write(p.data(), p.size()));
      EXPECT_EQ(f.commit(true), c.outcome) << c.label;
      EXPECT_GE(f.committed_fd(), 0) << c.label;
    }
    EXPECT_EQ(slurp(target), c.want) << c.label;
    // The temporary file exists beside the old one until the rename, so the two cannot share an
    // inode number by reuse.
    EXPECT_EQ(inode(target) == before, c.same_inode) << c.label;
    EXPECT_EQ(names_in(t.path), std::vector<std::string>{"index"}) << c.label;
  }
}

TEST(replaced_file, keeps_the_mode_and_leaves_the_old_file_on_failure) {
  temp_dir t;
  fs::path target = t.path / "index";
  std::ofstream(target) << "old\n";
  // Group read sets this mode apart from the owner-only one used without an old file, so the check
  // below shows that it came from the target.
  chmod(target.c_str(), 0640);
  {
    replaced_file f;
    ASSERT_TRUE(f.open(target));
    f.write("new\n", 4);
    ASSERT_EQ(f.commit(true), replaced_file::outcome::replaced);
  }
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  {
    replaced_file f;
    ASSERT_TRUE(f.open(target));
    f.write("newer\n", 6);
    // Abandoned: the destructor takes the temporary file away.
  }
  EXPECT_EQ(slurp(target), "new\n");
  EXPECT_EQ(names_in(t.path), std::vector<std::string>{"index"});

  replaced_file f;
  EXPECT_FALSE(f.open(t.path / "missing" / "index"));
  EXPECT_EQ(errno, ENOENT);

  // Old bytes to keep that the old file cannot give fail the commit: a new
  // file without them would lose them.
  for (const char* old : {"", "-", "ab"}) {
    // "-" stands for no old file at all; the other two hold 0 and 2 bytes, fewer than the 3 asked
    // for.
    fs::path kept = t.path / "kept";
    fs::remove(kept);
    if (*old != '-') std::ofstream(kept) << old;
    replaced_file k;
    ASSERT_TRUE(k.open(kept));
    EXPECT_FALSE(k.keep_old(3)) << old;
    k.write("new\n", 4);
    EXPECT_EQ(k.commit(false), replaced_file::outcome::failed) << old;
    EXPECT_EQ(fs::exists(kept), *old != '-') << old;
    if (*old != '-') {
      EXPECT_EQ(slurp(kept), old);
    }
  }
}

TEST(replaced_file, dead_temporary_files_go_and_everything_else_stays) {
  temp_dir t;
  fs::path target = t.path / "index";
  std::ofstream(target) << "x\n";
  // Still open when the dead files are removed, so its temporary file has to stay.
  replaced_file live;
  ASSERT_TRUE(live.open(target));
  std::string live_name = fs::path(live.temp_name()).filename();
  // Of these only the first two go: the target's name, ".scan-" and six characters. Five or eight
  // characters, another target or another ending stay.
  for (const char* name :
       {"index.scan-dead01", "index.scan-Dead02", "index.backup", "index.AbC123", "index.tree",
        "index.scan-toolong1", "index.scan-short", "other.scan-dead03"})
    std::ofstream(t.path / name) << "";
  // The name fits the pattern, but a symbolic link is left alone.
  fs::create_symlink(target, t.path / "index.scan-link01");

  remove_dead_temps(target);
  std::vector<std::string> want = {"index",
                                   "index.AbC123",
                                   "index.backup",
                                   "index.scan-link01",
                                   "index.scan-short",
                                   "index.scan-toolong1",
                                   "index.tree",
                                   live_name,
                                   "other.scan-dead03"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names_in(t.path), want);
}

// Two files replaced at once on two threads each compare their new content
// with their own old one: one keeps its content unchanged, the other writes
// content that is the first one's, which must never pass for its own old.
TEST(replaced_file, two_at_once_on_two_threads_keep_apart) {
  using o = replaced_file::outcome;
  temp_dir t;
  const std::string x(3 << 20, 'x'), y(3 << 20, 'y');
  auto replace = [&](const fs::path& target, const std::string& old, const std::string& now,
                     o want) {
    for (int round = 0; round < 20; ++round) {
      // Written anew each round, as the round before left `now` in the target; the stream closes
      // at the end of the statement, so open() meets the full content.
      std::ofstream(target, std::ios::binary | std::ios::trunc) << old;
      replaced_file f;
      ASSERT_TRUE(f.open(target));
      for (size_t at = 0; at < now.size(); at += 64 << 10)
        ASSERT_TRUE(f.write(now.data() + at, std::min<size_t>(64 << 10, now.size() - at)));
      EXPECT_EQ(f.commit(false), want) << target;
      EXPECT_TRUE(slurp(target) == now) << target << ", round " << round;
    }
  };
  std::thread other(replace, t.path / "same", y, y, o::unchanged);
  replace(t.path / "changed", x, y, o::replaced);
  // A failed ASSERT in the lambda leaves only the lambda, so this join is reached; without it the
  // thread's destructor would end the process.
  other.join();
}
