#include "index/index_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "tests/test_dir.h"

namespace fs = std::filesystem;

namespace {

// A process of its own that holds the lock of `index` until the object
// goes: as `uid` when given (the test then runs as root), and, with
// `orphaned`, through a child that the locker gave the descriptor to and
// then left, so that the kernel's table names a process that is gone.
struct holder {
  pid_t pid = -1;      // the process that took the lock
  pid_t holding = -1;  // the one that holds it
  std::string lock;
  holder(const fs::path& index, uid_t uid, bool orphaned) : lock(lock_path(index)) {
    int ready[2];
    if (pipe(ready) != 0) abort();
    pid = fork();
    if (pid == 0) {
      int fd = open(lock_path(index).c_str(), O_RDONLY | O_CREAT, 0600);
      if (uid != uid_t(-1) && setresuid(uid, uid, uid) != 0) _exit(1);
      flock(fd, LOCK_EX);
      if (orphaned && fork() != 0) _exit(0);
      pid_t self = getpid();
      if (write(ready[1], &self, sizeof self) != sizeof self) _exit(1);
      pause();
      _exit(0);
    }
    if (read(ready[0], &holding, sizeof holding) != sizeof holding) abort();
    close(ready[0]);
    close(ready[1]);
    if (orphaned) waitpid(pid, nullptr, 0);
  }
  ~holder() {
    kill(holding, SIGKILL);
    if (holding == pid) {
      waitpid(pid, nullptr, 0);
      return;
    }
    // An orphan is no child to wait for: its lock is.
    int fd = open(lock.c_str(), O_RDONLY);
    flock(fd, LOCK_EX);
    close(fd);
  }
};

double seconds_since(const timespec& t0) {
  timespec t1;
  clock_gettime(CLOCK_MONOTONIC, &t1);
  return (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
}

}  // namespace

TEST(index_lock, the_holder_is_read_from_the_kernels_table) {
  const dev_t dev = makedev(0xfe, 1);
  struct {
    const char* label;
    std::string table;
    pid_t want;
  } cases[] = {
      {"a flock", "1: FLOCK  ADVISORY  WRITE 2417 fe:01:1835010 0 EOF\n", 2417},
      {"among others",
       "1: POSIX  ADVISORY  WRITE 11 fe:01:1835010 0 EOF\n"
       "2: FLOCK  ADVISORY  WRITE 12 fe:01:99 0 EOF\n"
       "3: FLOCK  ADVISORY  WRITE 13 fe:01:1835010 0 EOF\n",
       13},
      {"a waiter is no holder", "1: -> FLOCK  ADVISORY  WRITE 14 fe:01:1835010 0 EOF\n", 0},
      {"another device", "1: FLOCK  ADVISORY  WRITE 15 fe:02:1835010 0 EOF\n", 0},
      {"an inode that only begins the same", "1: FLOCK  ADVISORY  WRITE 16 fe:01:18350100 0 EOF",
       0},
      {"none", "", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(lock_holder(c.table, dev, 1835010), c.want) << c.label;
}

// The lock file is made for its user alone, and one that others could open
// is made so.
TEST(index_lock, the_lock_file_is_the_users_alone) {
  temp_dir t;
  fs::path idx = t.path / "index";
  std::string why;
  for (mode_t before : {mode_t(0), mode_t(0644)}) {
    if (before) {
      fs::remove(lock_path(idx));
      std::ofstream(lock_path(idx)) << "";
      chmod(lock_path(idx).c_str(), before);
    }
    index_lock lock;
    ASSERT_EQ(lock.take(idx, 0, why), index_lock::state::taken) << why;
    struct stat st;
    ASSERT_EQ(stat(lock_path(idx).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << before;
  }
  fs::remove(lock_path(idx));
  fs::create_symlink(t.path / "elsewhere", lock_path(idx));
  index_lock lock;
  EXPECT_EQ(lock.take(idx, 0, why), index_lock::state::failed);
  EXPECT_EQ(why, lock_path(idx) + " is a symbolic link");
  EXPECT_FALSE(fs::exists(t.path / "elsewhere"));
}

// A lock held through a descriptor this process has is this process's; any
// other holder is waited for, whoever the kernel's table names (a locker
// that is gone leaves its pid there, which another user's process may have
// by then), and the message names the holder seen to have the lock open.
TEST(index_lock, takes_an_inherited_lock_and_waits_for_any_other_holder) {
  temp_dir t;
  fs::path idx = t.path / "index";
  std::string why;
  {
    int fd = open(lock_path(idx).c_str(), O_RDONLY | O_CREAT, 0600);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    index_lock lock;
    EXPECT_EQ(lock.take(idx, 0, why), index_lock::state::taken) << "inherited";
    close(fd);
  }
  for (bool orphaned : {false, true}) {
    holder h(idx, uid_t(-1), orphaned);
    timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    index_lock brief;
    EXPECT_EQ(brief.take(idx, 300, why), index_lock::state::busy) << orphaned;
    EXPECT_GE(seconds_since(t0), 0.29) << orphaned << ": waited for";
    EXPECT_EQ(why, "a scan or another zfn holds its lock") << orphaned;
    index_lock lock;
    EXPECT_EQ(lock.take(idx, 1000, why), index_lock::state::busy) << orphaned;
    EXPECT_EQ(why, "process " + std::to_string(h.holding) +
                       " of yours (zfn_tests) has held its lock " + lock_path(idx) +
                       " for 1 second; try again when it is done")
        << orphaned;
  }
  if (geteuid() != 0) GTEST_SKIP() << "a holder of another user's needs root to be one";
  holder h(idx, 65534, false);
  timespec t0;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  index_lock lock;
  EXPECT_EQ(lock.take(idx, 300, why), index_lock::state::busy);
  EXPECT_GE(seconds_since(t0), 0.29) << "waited for";
}
