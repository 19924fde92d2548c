/*
 * Runs learn() on real directories and index files in temporary folders, and compares both its
 * result and the bytes of the index afterwards. A table of cases covers which directories gain a
 * line and how that line joins what the index holds. Three further tests put the index in a
 * special state: locked by another process, ending just short of a page, or reached through a
 * link. Expected lines come from line_of, which builds them without the code that learn() uses.
 */
#include "scan/learn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "index/index_lock.h"
#include "tests/test_dir.h"

namespace fs = std::filesystem;

namespace {

// Pieces joined: the compiler warns wrongly of `"..." + std::string`.
std::string cat(std::initializer_list<std::string_view> parts) {
  // The parts may view temporaries of the caller's expression, which live only until that
  // expression ends, so their bytes are copied here.
  std::string s;
  for (auto p : parts) s.append(p);
  return s;
}

// The index line expected for a path, without its line end: /t/root/a gives \t\root\a. Callers add
// the "\n" themselves, since some cases are about a missing or different one.
std::string line_of(const fs::path& p) {
  std::string s = p.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// Holds the lock of the index `idx` in a process of its own, as another zfn
// would, until the object goes.
struct held_lock {
  pid_t pid;
  explicit held_lock(const fs::path& idx) {
    // The child sends one byte through this pipe once it has the lock. Without that wait, learn()
    // could run first and find the lock free.
    int ready[2];
    if (pipe(ready) != 0) abort();
    pid = fork();
    if (pid == 0) {
      // Opened after the fork, so the child alone has this descriptor and its death drops the
      // lock.
      int fd = open(lock_path(idx).c_str(), O_RDONLY | O_CREAT, 0600);
      flock(fd, LOCK_EX);
      if (write(ready[1], "x", 1) != 1) _exit(1);
      // The child must never return into the test, or two processes would run it. It sleeps here
      // until the destructor kills it.
      pause();
      _exit(0);
    }
    char c;
    if (read(ready[0], &c, 1) != 1) abort();
    close(ready[0]);
    close(ready[1]);
  }
  ~held_lock() {
    kill(pid, SIGKILL);
    // Waiting reaps the child, so it has surely ended, and its lock with it, when the destructor
    // returns.
    waitpid(pid, nullptr, 0);
  }
};

}  // namespace

TEST(learn, adds_what_the_scan_would_write_and_nothing_else) {
  temp_dir t;
  // The index gets a folder of its own, so that whatever learn() leaves beside it can be counted.
  fs::path root = t.path / "root", idx = t.path / "idx" / "index";
  for (const char* d : {"a/b", ".git/objects", "node_modules/x", "skip_me/y", "bad\nname/z",
                        "inner/deep", "outside/o"})
    fs::create_directories(root / d);
  fs::create_directories(t.path / "outside");
  fs::create_directory_symlink(root / "a", t.path / "link");
  // Twelve names of 250 bytes add 12 * 251 = 3012 bytes to the root's path. Each name is short
  // enough to create and the whole can still be resolved, so the refusal is about the length of
  // the line.
  fs::path deep = root;
  for (int i = 0; i < 12; ++i) deep /= std::string(250, 'a' + i);
  fs::create_directories(deep);
  fs::create_directories(idx.parent_path());
  // Holds root and root/a but not root/a/b, so the cases have both a known directory and a new
  // one.
  std::string base = cat({line_of(root), "\n", line_of(root / "a"), "\n"});
  excludes ex;
  parse_excludes(std::string(default_excludes) + ":skip_*", ex);
  std::vector<std::string> roots = {root.string(), (root / "inner").string()};

  struct {
    const char* label;
    // Called only when the case's turn comes, after its index is written. What it makes in the
    // tree stays for the later cases.
    std::function<fs::path()> dir;  // made by the case
    std::string index_before;       // "-" for none
    learned want;
    // Expected right after index_before, byte for byte; it starts with a line end where the old
    // index lacked its last one.
    std::string added;  // what the index gains
  } cases[] = {
      {"a new directory", [&] { return root / "a" / "b"; }, base, learned::added,
       line_of(root / "a" / "b") + "\n"},
      {"already there", [&] { return root / "a"; }, base, learned::not_added, ""},
      {"there with CR LF", [&] { return root / "a"; }, line_of(root / "a") + "\r\n",
       learned::not_added, ""},
      {"there as the last line, without its end", [&] { return root / "a"; },
       cat({"x\n", line_of(root / "a")}), learned::not_added, ""},
      {"there only as the start of a longer line", [&] { return root / "a"; },
       line_of(root / "a") + "b\n", learned::added, line_of(root / "a") + "\n"},
      {"an index without its last line end", [&] { return root / "a" / "b"; }, "x", learned::added,
       cat({"\n", line_of(root / "a" / "b"), "\n"})},
      {"an empty index", [&] { return root; }, "", learned::added, line_of(root) + "\n"},
      {"excluded by default", [&] { return root / ".git"; }, base, learned::not_added, ""},
      {"below an excluded one", [&] { return root / ".git" / "objects"; }, base, learned::not_added,
       ""},
      {"excluded by a pattern", [&] { return root / "skip_me"; }, base, learned::not_added, ""},
      {"outside the roots", [&] { return t.path / "outside"; }, base, learned::not_added, ""},
      {"a root inside a root", [&] { return root / "inner" / "deep"; }, base, learned::added,
       line_of(root / "inner" / "deep") + "\n"},
      {"through a link, as its real path", [&] { return t.path / "link" / "b"; }, base,
       learned::added, line_of(root / "a" / "b") + "\n"},
      {"a line end in a name", [&] { return root / "bad\nname" / "z"; }, base, learned::not_added,
       ""},
      {"a path too long for a line", [&] { return deep; }, base, learned::not_added, ""},
      {"gone", [&] { return root / "gone"; }, base, learned::not_added, ""},
      {"a file",
       [&] {
         std::ofstream(root / "file") << "";
         return root / "file";
       },
       base, learned::not_added, ""},
      {"no index", [&] { return root / "a" / "b"; }, "-", learned::not_added, ""},
      // The directory's own time and its parent's tell nothing here.
      {"below a subtree moved since the scan",
       [&] {
         // Renaming x changes the listings of was and a, while x and y list what they did before.
         fs::create_directories(root / "was" / "x" / "y");
         fs::rename(root / "was" / "x", root / "a" / "x");
         return root / "a" / "x" / "y";
       },
       base, learned::added, line_of(root / "a" / "x" / "y") + "\n"},
      {"in a tree restored with old times",
       [&] {
         fs::create_directories(root / "old" / "z");
         for (const char* d : {"old/z", "old"}) {
           // Access and modification time, both one second past the epoch.
           timespec old_times[2] = {{1, 0}, {1, 0}};
           utimensat(AT_FDCWD, (root / d).c_str(), old_times, 0);
         }
         return root / "old" / "z";
       },
       base, learned::added, line_of(root / "old" / "z") + "\n"},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    fs::remove(idx, ec);
    // An empty index_before still creates an empty file, which is a different case from no index.
    if (c.index_before != "-") std::ofstream(idx, std::ios::binary) << c.index_before;
    EXPECT_EQ(learn(idx, c.dir(), roots, ex), c.want) << c.label;
    if (c.index_before == "-")
      EXPECT_FALSE(fs::exists(idx)) << c.label;
    else
      EXPECT_EQ(slurp(idx), c.index_before + c.added) << c.label;
    // The lock file may stay behind, and is missing where learn() returned before locking, so an
    // error here is ignored. After that only the index may be left, and a forgotten temporary file
    // would raise the count.
    std::error_code ec2;
    fs::remove(lock_path(idx), ec2);
    EXPECT_EQ(std::distance(fs::directory_iterator(idx.parent_path()), fs::directory_iterator()),
              c.index_before == "-" ? 0 : 1)
        << c.label << ": nothing left beside the index but its lock";
  }
}

TEST(learn, a_held_lock_is_not_waited_for_and_nothing_changes) {
  temp_dir t;
  fs::create_directories(t.path / "root" / "new");
  fs::path idx = t.path / "index";
  // The index lacks root/new, which the scan would write, so the held lock alone keeps the line
  // out.
  std::ofstream(idx) << line_of(t.path / "root") << "\n";
  excludes ex;
  held_lock other(idx);
  EXPECT_EQ(learn(idx, t.path / "root" / "new", {(t.path / "root").string()}, ex), learned::busy);
  EXPECT_EQ(slurp(idx), line_of(t.path / "root") + "\n");
}

// An index whose last line ends where a page would be crossed is rewritten
// whole instead, in its mode, as md does.
TEST(learn, a_line_across_a_page_is_added_by_a_rewrite) {
  temp_dir t;
  fs::create_directories(t.path / "root" / "new");
  fs::path idx = t.path / "index";
  long page = sysconf(_SC_PAGESIZE);
  // With pages of 4096 bytes this is 4093 + 1 = 4094 bytes: two are left in the page, too few for
  // the new line.
  std::string before(page - 3, 'x');
  before += "\n";
  std::ofstream(idx, std::ios::binary) << before;
  // Set outright, so that the mode checked at the end does not depend on the umask.
  chmod(idx.c_str(), 0640);
  struct stat was;
  stat(idx.c_str(), &was);
  excludes ex;
  EXPECT_EQ(learn(idx, t.path / "root" / "new", {(t.path / "root").string()}, ex), learned::added);
  EXPECT_EQ(slurp(idx), before + line_of(t.path / "root" / "new") + "\n");
  struct stat now;
  stat(idx.c_str(), &now);
  // Another inode number shows that a new file took the index's place, where an append would have
  // kept the old one.
  EXPECT_NE(now.st_ino, was.st_ino);
  EXPECT_EQ(now.st_mode & 07777, 0640u);
}

// Whether a link to the index may be followed is zfn's to judge: a link is
// neither followed nor replaced by a file.
TEST(learn, an_index_that_is_a_link_is_left_alone) {
  temp_dir t;
  fs::create_directories(t.path / "root" / "new");
  fs::path real = t.path / "real", idx = t.path / "index";
  std::ofstream(real) << line_of(t.path / "root") << "\n";
  fs::create_symlink(real, idx);
  excludes ex;
  // The directory itself qualifies, so the call gets as far as looking at the index, where lstat
  // sees the link and not its target.
  EXPECT_EQ(learn(idx, t.path / "root" / "new", {(t.path / "root").string()}, ex), learned::failed);
  EXPECT_TRUE(fs::is_symlink(idx));
  EXPECT_EQ(slurp(real), line_of(t.path / "root") + "\n");
}
