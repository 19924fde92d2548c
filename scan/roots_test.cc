/*
 * Checks how scan roots are picked and filtered, against real folders, symbolic links and a
 * hand-written mount table built in a temporary folder. The tests share no state, so they can run
 * in any order. The last one feeds what disk_mounts finds into keep_indexable_roots, inside a
 * forked child whose exit status carries the verdict back to the parent.
 */
#include "scan/roots.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/test_dir.h"

namespace fs = std::filesystem;

namespace {}  // namespace

// Types are compared as whole names: "ext" fails although "ext4" passes. "overlay" is false here,
// yet an overlay root is still found, because disk_mounts takes "/" by its path.
TEST(roots, only_disk_filesystems_count) {
  struct {
    const char* type;
    bool disk;
  } cases[] = {
      {"ext4", true},     {"xfs", true},       {"btrfs", true},  {"vfat", true},
      {"fuseblk", true},  {"zfs", true},       {"tmpfs", false}, {"proc", false},
      {"nfs", false},     {"nfs4", false},     {"cifs", false},  {"fuse.sshfs", false},
      {"overlay", false}, {"squashfs", false}, {"", false},      {"ext", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_disk_fs(c.type), c.disk) << c.type;
}

TEST(roots, mount_table_gives_disk_mounts_and_the_root) {
  temp_dir t;
  fs::create_directory(t.path / "data");
  fs::create_directory(t.path / "my disk");
  fs::create_directory(t.path / "share");
  std::ofstream(t.path / "hosts") << "";
  // "/" counts despite its overlay type, and \040 is the table's escape for a space, which
  // getmntent decodes. The share exists, so its type alone rules it out; "hosts" is a plain file
  // and "gone" was never created, so both fail is_dir although ext4 is a disk type.
  std::ofstream(t.path / "mtab") << "overlay / overlay rw 0 0\n"
                                 << "proc /proc proc rw 0 0\n"
                                 << "/dev/sda2 " << (t.path / "data").string() << " ext4 rw 0 0\n"
                                 << "/dev/sdb1 " << t.path.string() << "/my\\040disk xfs rw 0 0\n"
                                 << "server:/x " << (t.path / "share").string() << " nfs4 rw 0 0\n"
                                 << "/dev/sda2 " << (t.path / "hosts").string() << " ext4 rw 0 0\n"
                                 << "/dev/sdc1 " << (t.path / "gone").string() << " ext4 rw 0 0\n";
  std::vector<std::string> roots;
  ASSERT_TRUE(disk_mounts((t.path / "mtab").c_str(), roots));
  std::vector<std::string> want = {"/", (t.path / "data").string(), (t.path / "my disk").string()};
  EXPECT_EQ(roots, want);
  // The vector still holds three roots here, which shows that a failed open adds and removes
  // nothing.
  EXPECT_FALSE(disk_mounts((t.path / "missing").c_str(), roots));
  EXPECT_EQ(roots, want);
}

TEST(roots, named_roots_are_made_absolute_and_real) {
  temp_dir t;
  fs::create_directories(t.path / "a" / "b");
  fs::create_directory_symlink(t.path / "a", t.path / "link");
  std::ofstream(t.path / "file") << "";
  // The temporary folder may itself lie below a symbolic link, so expected values are built from
  // its canonical path.
  fs::path real = fs::canonical(t.path);

  std::vector<std::string> roots;
  std::string bad;
  // Two empty elements in front and one at the end are skipped, which leaves two roots in list
  // order, with link/b resolved to a/b.
  std::string list = "::" + (t.path / "link" / "b").string() + ":" + t.path.string() + ":";
  ASSERT_TRUE(named_roots(list, roots, bad));
  EXPECT_EQ(roots, (std::vector<std::string>{(real / "a" / "b").string(), real.string()}));

  auto cwd = fs::current_path();
  fs::current_path(t.path);
  roots.clear();
  EXPECT_TRUE(named_roots("a", roots, bad));
  // The working directory belongs to the whole process, so it is put back before anything else is
  // checked.
  fs::current_path(cwd);
  EXPECT_EQ(roots, (std::vector<std::string>{(real / "a").string()}));

  // "missing" fails in realpath, while "file" resolves but is no directory. The valid element in
  // front is already in `roots` by then, hence the clear in each round.
  for (const char* name : {"missing", "file"}) {
    roots.clear();
    EXPECT_FALSE(named_roots(t.path.string() + ":" + (t.path / name).string(), roots, bad));
    EXPECT_EQ(bad, (t.path / name).string());
  }
}

TEST(roots, paths_the_index_cannot_hold_are_left_out_and_counted) {
  std::string long_path = "/" + std::string(2999, 'x');
  std::vector<std::string> roots = {"/",         "/home/ann",       "/mnt/a\nb", "/mnt/back\\slash",
                                    "/mnt/cr\r", "/mnt/cr\rinside", long_path,   "/mnt/ok"};
  long bad = 0, too_long = 0;
  keep_indexable_roots(roots, bad, too_long);
  // A carriage return is refused at the end of a path but kept inside one, so the three bad names
  // are those with the line feed, the backslash and the trailing carriage return.
  EXPECT_EQ(roots, (std::vector<std::string>{"/", "/home/ann", "/mnt/cr\rinside", "/mnt/ok"}));
  EXPECT_EQ(bad, 3);
  EXPECT_EQ(too_long, 1);
}

// A mount point whose path holds a line end, as the mount table shows it:
// run in a mount namespace of its own, so that nothing outside sees it.
TEST(roots, a_mount_point_with_a_line_end_is_no_root) {
  temp_dir t;
  fs::path real = fs::canonical(t.path);
  fs::create_directories(real / "src" / "inside");
  fs::path bad = real / "a\nb";
  fs::create_directory(bad);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child leaves through _exit on each path, so it neither goes on with the test run nor
  // destroys its copy of `t`.
  if (pid == 0) {
    // A new namespace inherits shared propagation, so the mounts must be made private before the
    // bind mount below, or it could spread outside.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
      _exit(77);
    if (mount((real / "src").c_str(), bad.c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(77);
    std::vector<std::string> roots, mine;
    if (!disk_mounts("/proc/self/mounts", roots)) _exit(1);
    for (const auto& r : roots)
      if (r.compare(0, real.string().size(), real.string()) == 0) mine.push_back(r);
    // The bind mount is listed only where the tree lies on a disk filesystem.
    if (mine != std::vector<std::string>{bad.string()}) _exit(78);
    long bad_count = 0, too_long = 0;
    keep_indexable_roots(mine, bad_count, too_long);
    _exit(mine.empty() && bad_count == 1 && too_long == 0 ? 0 : 1);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  if (WEXITSTATUS(st) == 77) GTEST_SKIP() << "cannot make a mount namespace here (needs root)";
  if (WEXITSTATUS(st) == 78) GTEST_SKIP() << "the temporary folder is on no disk filesystem";
  EXPECT_EQ(WEXITSTATUS(st), 0);
}
