/*
 * Exercises the steps from the environment to a verdict on the index: which variable gives the
 * path, which links on the way are followed, and what is then usable, missing or refused. Each
 * test runs a table of labelled cases and compares the messages word for word, so a change of
 * wording in index/place.cc or index/owner.cc shows up here. The last two tests build real
 * folders, links and modes under a temp_dir. Their parts with another user's files need root and
 * come after a skip, so the tables before them run for everyone.
 */
#include "index/place.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "index/owner.h"
#include "tests/test_dir.h"

namespace fs = std::filesystem;

namespace {

// Sets the variables for as long as it lives, and gives them back.
struct env_set {
  // nullopt stands for a variable that was not set, which must be unset again rather than left
  // empty.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  explicit env_set(const std::vector<std::pair<const char*, const char*>>& vars) {
    for (auto [name, value] : vars) {
      const char* was = getenv(name);
      // The old value is copied before setenv or unsetenv runs, as either may invalidate what
      // getenv returned.
      saved.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
  }
  ~env_set() {
    for (auto& [name, value] : saved)
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
  }
};

}  // namespace

TEST(index_path, is_found_as_the_user_set_it) {
  struct {
    const char* label;
    const char *zfn_index, *xdg, *home;
    const char* want;  // the path, or the message
    bool ok;
  } cases[] = {
      {"ZFN_INDEX", "/x/idx", "/d", "/h", "/x/idx", true},
      {"XDG_DATA_HOME", nullptr, "/d", "/h", "/d/zfn/index", true},
      {"HOME", nullptr, nullptr, "/h", "/h/.local/share/zfn/index", true},
      {"a relative XDG_DATA_HOME is not taken", nullptr, "d", "/h", "/h/.local/share/zfn/index",
       true},
      {"dots are taken by their names", "/x/./y/../idx", nullptr, nullptr, "/x/idx", true},
      {"a relative ZFN_INDEX", "idx", "/d", "/h",
       "ZFN_INDEX is idx, not an absolute path: give the index's full path", false},
      {"no HOME", nullptr, nullptr, nullptr,
       "HOME is not set: set it to your home folder, or ZFN_INDEX to the index file", false},
      {"an empty HOME", nullptr, nullptr, "",
       "HOME is not set: set it to your home folder, or ZFN_INDEX to the index file", false},
      {"a relative HOME", nullptr, nullptr, "h\x1b",
       "HOME is $'h\\E', not an absolute path: set it to your home folder, or ZFN_INDEX to the "
       "index file",
       false},
  };
  for (const auto& c : cases) {
    // Lives for one case, so the next starts from the real environment. A nullptr in the table
    // unsets its variable, which keeps the caller's own HOME or ZFN_INDEX out of the result.
    env_set e({{"ZFN_INDEX", c.zfn_index}, {"XDG_DATA_HOME", c.xdg}, {"HOME", c.home}});
    std::string path, why;
    EXPECT_EQ(index_path(path, why), c.ok) << c.label;
    // One column serves both outcomes: the path on success, the message on failure.
    EXPECT_EQ(c.ok ? path : why, c.want) << c.label;
  }
}

// A link is followed only where no one else could have planted it.
TEST(own_path, follows_only_the_users_own_links) {
  temp_dir t;
  fs::create_directories(t.path / "real");
  fs::create_directories(t.path / "open");
  // chmod sets the mode exactly, where a mode given at creation would lose bits to the umask.
  chmod((t.path / "open").c_str(), 0777);
  fs::create_directory_symlink("real", t.path / "mine");
  // The target is the user's own folder and so is the link; only the mode of `open` can make this
  // one fail.
  fs::create_directory_symlink(t.path / "real", t.path / "open" / "link");
  // Points to itself, so each hop puts "loop" back in front of what is left, until hop 41 exceeds
  // max_links.
  fs::create_symlink("loop", t.path / "loop");
  struct {
    const char* label;
    fs::path path;
    std::string want;
    bool ok;
  } cases[] = {
      {"an own link, relative", t.path / "mine" / "index", t.path / "real" / "index", true},
      {"no link at all, and missing", t.path / "none" / "index", t.path / "none" / "index", true},
      {"a link in a folder others can write", t.path / "open" / "link" / "index",
       (t.path / "open" / "link").string() + " is a link in " + (t.path / "open").string() +
           ", a folder others can write",
       false},
      {"a loop", t.path / "loop", (t.path / "loop").string() + " goes through too many links",
       false},
  };
  for (const auto& c : cases) {
    std::string got, why;
    EXPECT_EQ(own_path(c.path, got, why), c.ok) << c.label;
    EXPECT_EQ(c.ok ? got : why, c.want) << c.label;
  }
  if (geteuid() != 0) GTEST_SKIP() << "another user's link needs root to plant";
  fs::create_directory_symlink(t.path / "real", t.path / "planted");
  // lchown changes the link itself, where chown would follow it and give away `real`. The message
  // expected below needs uid 65534 to have the name nobody.
  ASSERT_EQ(lchown((t.path / "planted").c_str(), 65534, 65534), 0);
  std::string got, why;
  EXPECT_FALSE(own_path(t.path / "planted" / "index", got, why));
  EXPECT_EQ(why, (t.path / "planted").string() + " is a link that nobody owns, not you");
}

// The ownership rule, for the index and its folders; a FIFO or a folder is
// no index, whoever's it is.
TEST(check_index, uses_only_what_no_one_else_could_change) {
  temp_dir t;
  const fs::path own = t.path / "own", open = t.path / "open", sticky = t.path / "sticky";
  for (const fs::path& d : {own, open, sticky, sticky / "mine"}) fs::create_directories(d);
  chmod(open.c_str(), 0777);
  // Sticky and open to all, as /tmp is. own_folder accepts such a folder above the index's own but
  // not as the index's own, so sticky/mine/index passes and sticky/index fails.
  chmod(sticky.c_str(), 01777);
  std::ofstream(own / "index") << "\\a\n";
  std::ofstream(own / "loose") << "\\a\n";
  chmod((own / "loose").c_str(), 0666);
  std::ofstream(open / "index") << "\\a\n";
  std::ofstream(sticky / "mine" / "index") << "\\a\n";
  std::ofstream(sticky / "index") << "\\a\n";
  fs::create_directory(own / "folder");
  // check_index only calls lstat on it; opening a FIFO to read would block until a writer came.
  mkfifo((own / "fifo").c_str(), 0600);
  const std::string p = t.path.string();
  // A missing index is still refused when its folder is open to others, who could put one there.
  // When the folder is missing too, check_index answers before it looks at any owner.
  struct {
    const char* label;
    fs::path index;
    index_check want;
    std::string why;
  } cases[] = {
      {"the user's own", own / "index", index_check::usable, ""},
      {"missing", own / "none", index_check::missing, ""},
      {"missing, and its folder", own / "no" / "index", index_check::missing, ""},
      {"a file others can write", own / "loose", index_check::refused,
       p + "/own/loose is a file others can write"},
      {"in a folder others can write", open / "index", index_check::refused,
       p + "/open is a folder others can write"},
      {"missing, in a folder others can write", open / "none", index_check::refused,
       p + "/open is a folder others can write"},
      {"below a sticky folder", sticky / "mine" / "index", index_check::usable, ""},
      {"in a sticky folder", sticky / "index", index_check::refused,
       p + "/sticky is a folder others can write"},
      {"a folder", own / "folder", index_check::refused,
       p + "/own/folder is a folder, not an index file"},
      {"a FIFO", own / "fifo", index_check::refused, p + "/own/fifo is not a regular file"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(check_index(c.index, why), c.want) << c.label;
    // `why` starts empty for each case, so an empty expectation also shows that usable and missing
    // leave it untouched.
    EXPECT_EQ(why, c.why) << c.label;
  }
  if (geteuid() != 0) GTEST_SKIP() << "another user's files need root to make";
  std::ofstream(own / "theirs") << "\\a\n";
  // Only the file changes hands; its folder stays the user's, so the message has to name the file.
  chown((own / "theirs").c_str(), 65534, 65534);
  fs::create_directories(t.path / "their_folder");
  // No index is made in here: own_file finds none, goes on to the folder, and the message names
  // that.
  chown((t.path / "their_folder").c_str(), 65534, 65534);
  // Root's private group may write; a group with others in it may not.
  std::ofstream(own / "grouped") << "\\a\n";
  // The group write bit leaves the answer to private_group, which compares the file's group with
  // the user's primary one, then its name and members.
  chmod((own / "grouped").c_str(), 0664);
  struct {
    const char* label;
    fs::path index;
    index_check want;
    std::string why;
  } as_root[] = {
      {"another user's file", own / "theirs", index_check::refused,
       p + "/own/theirs is a file that nobody owns, not you"},
      {"in another user's folder", t.path / "their_folder" / "index", index_check::refused,
       p + "/their_folder is a folder that nobody owns, not you"},
      {"group-writable by the user's own group", own / "grouped", index_check::usable, ""},
  };
  for (const auto& c : as_root) {
    std::string why;
    EXPECT_EQ(check_index(c.index, why), c.want) << c.label;
    EXPECT_EQ(why, c.why) << c.label;
  }
  // The owner stays root and only the group changes. Group 50 is not root's primary group, so
  // private_group says no before it looks at any name, and the same mode 0664 is now refused.
  chown((own / "grouped").c_str(), 0, 50);
  std::string why;
  EXPECT_EQ(check_index(own / "grouped", why), index_check::refused);
  EXPECT_EQ(why, p + "/own/grouped is a file others can write");
}
