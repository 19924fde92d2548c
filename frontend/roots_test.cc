/*
 * Tests for the functions that choose which directory trees to scan: is_disk_fs judges a
 * filesystem type, disk_mounts reads a mount table, and named_roots parses a colon-separated list.
 * The last two tests build real files and directories under a temp_dir, because the expected
 * results depend on what exists on disk. Both functions fill a caller's vector and report failure
 * through their return value.
 */
#include "frontend/roots.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct temp_dir {
  fs::path path;
  temp_dir() {
    // mkdtemp replaces the X's in place, so the template has to be a writable array, not a pointer
    // to a literal.
    char t[] = "/tmp/zfn_roots_XXXXXX";
    path = mkdtemp(t);
  }
  ~temp_dir() { fs::remove_all(path); }
};

}  // namespace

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
  // The root is expected although its type is overlay. The \040 is the table's octal escape for a
  // space. The last two lines have a disk type but are left out: hosts is a regular file and gone
  // does not exist.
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
  // A table that cannot be opened gives false and leaves the earlier results in the vector.
  EXPECT_FALSE(disk_mounts((t.path / "missing").c_str(), roots));
  EXPECT_EQ(roots, want);
}

TEST(roots, named_roots_are_made_absolute_and_real) {
  temp_dir t;
  fs::create_directories(t.path / "a" / "b");
  fs::create_directory_symlink(t.path / "a", t.path / "link");
  std::ofstream(t.path / "file") << "";
  fs::path real = fs::canonical(t.path);

  std::vector<std::string> roots;
  std::string bad;
  // Leading, doubled and trailing colons make empty elements, which must add no root.
  std::string list = "::" + (t.path / "link" / "b").string() + ":" + t.path.string() + ":";
  ASSERT_TRUE(named_roots(list, roots, bad));
  EXPECT_EQ(roots, (std::vector<std::string>{(real / "a" / "b").string(), real.string()}));

  auto cwd = fs::current_path();
  fs::current_path(t.path);
  roots.clear();
  EXPECT_TRUE(named_roots("a", roots, bad));
  // The working directory belongs to the whole process, so it is put back before temp_dir removes
  // the tree.
  fs::current_path(cwd);
  EXPECT_EQ(roots, (std::vector<std::string>{(real / "a").string()}));

  for (const char* name : {"missing", "file"}) {
    roots.clear();
    // The first element is valid, so `bad` must name the failing one, spelled as it was given.
    EXPECT_FALSE(named_roots(t.path.string() + ":" + (t.path / name).string(), roots, bad));
    EXPECT_EQ(bad, (t.path / name).string());
  }
}
