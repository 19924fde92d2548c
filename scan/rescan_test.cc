// A rescan that takes from the last scan's cache writes the index that a
// full scan of the same tree writes, byte for byte, and the same cache,
// whatever changed in between.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "names/name_table.h"
#include "names/table_writer.h"
#include "scan/index_scan.h"
#include "tests/test_dir.h"

namespace fs = std::filesystem;

namespace {

// Where two outputs part, in a few words: the outputs themselves are long.
std::string difference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  size_t from = i < 40 ? 0 : i - 40;
  auto show = [&](const std::string& s) {
    std::string out;
    for (char c : s.substr(from, 80)) out += c == '\n' ? '|' : (unsigned char)c < 32 ? '?' : c;
    return out;
  };
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
         ", apart at byte " + std::to_string(i) + ":\n  " + show(a) + "\n  " + show(b);
}

struct scanned {
  std::string index, cache;
  scan_counts counts;
  bool had_cache = false;
  bool cache_kept = false;
  build_status table = build_status::failed;
};

// A scan into `index` as zfnscan runs it. The start is put a few seconds
// ahead, so that a tree made a moment ago counts as old: the shortcut of the
// rescan is then taken wherever nothing changed.
scanned scan(const fs::path& index, const std::vector<std::string>& roots,
             const std::string& exclude, unsigned workers, int ahead_sec = 5) {
  timespec start;
  clock_gettime(CLOCK_REALTIME, &start);
  start.tv_sec += ahead_sec;
  fs::create_directories(index.parent_path());
  excludes ex;
  parse_excludes(exclude, ex);
  index_scan s;
  scanned out;
  EXPECT_TRUE(s.open(index, start));
  progress prog(-1);
  EXPECT_TRUE(s.run(roots, ex, workers, prog, out.counts, out.cache_kept, out.table));
  // Every scan leaves the table of names of the index it leaves.
  EXPECT_EQ(out.table, build_status::built);
  EXPECT_TRUE(table_matches(index));
  out.had_cache = s.had_cache();
  out.index = slurp(index);
  // The header holds the trust line, which differs from scan to scan.
  std::string cache = slurp(tree_cache_path(index.string()));
  out.cache = cache.size() > 40 ? cache.substr(40) : "";
  return out;
}

std::string many_name(int i) {
  char name[16];
  snprintf(name, sizeof name, "m%d", i);
  return name;
}

void make(const fs::path& root) {
  for (const char* d : {"a/b/c/leaf", "a/b/c/d/e", "a/x", "a/.git/objects", "c/k1", "c/k2/k3",
                        "sp ace", "caf\xc3\xa9", "bad\nname/under", "other/o1", "other/o2/o3"})
    fs::create_directories(root / d);
  for (int i = 0; i < 60; ++i) fs::create_directories(root / "many" / many_name(i) / "in");
  // Sibling leaves, which a rescan takes in runs.
  for (int i = 0; i < 70; ++i) fs::create_directories(root / "leaves" / many_name(i));
  fs::path deep = root / "deep";
  for (int i = 0; i < 11; ++i) deep /= std::string(250, 'a' + i);
  fs::create_directories(deep);
  std::ofstream(root / "f") << "";
  std::ofstream(root / "a" / "g") << "";
  fs::create_directory_symlink(root / "a", root / "ln");
}

struct change {
  const char* label;
  std::function<void(const fs::path&)> apply;
  std::string exclude_after = default_excludes;
  // The roots after the change, as names below the test's folder.
  std::vector<std::string> roots_after = {"t"};
  bool all_new = false;  // no directory after the change was there before
};

void check_rescans(const change& c, unsigned workers_first, unsigned workers_again) {
  temp_dir d;
  fs::path t = d.path / "t";
  make(t);
  std::vector<std::string> before = {t.string()}, after;
  for (const auto& r : c.roots_after) after.push_back((d.path / r).string());
  fs::path rescanned = d.path / "r" / "index", full = d.path / "full" / "index";
  scanned first = scan(rescanned, before, default_excludes, workers_first);
  EXPECT_FALSE(first.had_cache);
  // Past the filesystem's clock tick, so that every change shows in a stamp.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  c.apply(t);
  scanned again = scan(rescanned, after, c.exclude_after, workers_again);
  scanned whole = scan(full, after, c.exclude_after, workers_again);
  EXPECT_TRUE(again.had_cache) << c.label;
  EXPECT_TRUE(again.cache_kept) << c.label;
  EXPECT_FALSE(whole.had_cache) << c.label;
  EXPECT_EQ(difference(again.index, whole.index), "") << c.label;
  EXPECT_EQ(difference(again.cache, whole.cache), "") << c.label << ", the cache";
  EXPECT_EQ(again.counts.dirs, whole.counts.dirs) << c.label;
  EXPECT_EQ(again.counts.bad_names, whole.counts.bad_names) << c.label;
  EXPECT_EQ(again.counts.too_long, whole.counts.too_long) << c.label;
  // What did not change came from the cache.
  if (!c.all_new) {
    EXPECT_LT(again.counts.read, whole.counts.read) << c.label;
  }
  if (c.label == std::string("nothing")) {
    EXPECT_EQ(again.counts.read, 0) << c.label;
  }
  scanned third = scan(rescanned, after, c.exclude_after, workers_first);
  EXPECT_EQ(difference(third.index, whole.index), "") << c.label << ", scanned once more";
}

}  // namespace

TEST(rescan, writes_what_a_full_scan_writes_whatever_changed) {
  auto mv = [](const fs::path& from, const fs::path& to) { fs::rename(from, to); };
  const change changes[] = {
      {"nothing", [](const fs::path&) {}},
      {"new at the top", [](const fs::path& t) { fs::create_directory(t / "new"); }},
      {"new deep down", [](const fs::path& t) { fs::create_directory(t / "a/b/c/d/e/new"); }},
      {"a new tree", [](const fs::path& t) { fs::create_directories(t / "a/b/n1/n2/n3"); }},
      {"new in many at once",
       [](const fs::path& t) {
         for (int i = 0; i < 60; i += 7) fs::create_directory(t / "many" / many_name(i) / "new");
       }},
      {"a leaf removed", [](const fs::path& t) { fs::remove(t / "a/b/c/leaf"); }},
      {"leaves removed from a run",
       [](const fs::path& t) {
         for (int i : {0, 17, 31, 32, 69}) fs::remove(t / "leaves" / many_name(i));
       }},
      {"leaves of a run grown and added",
       [](const fs::path& t) {
         for (int i : {3, 33, 68}) fs::create_directory(t / "leaves" / many_name(i) / "in");
         fs::create_directory(t / "leaves/m40x");
       }},
      {"a leaf of a run replaced by a file and another renamed",
       [](const fs::path& t) {
         fs::remove(t / "leaves/m20");
         std::ofstream(t / "leaves/m20") << "";
         fs::rename(t / "leaves/m21", t / "leaves/m21z");
       }},
      {"leaves of a run left out", [](const fs::path&) {}, std::string(default_excludes) + ":m5*"},
      {"a tree removed", [](const fs::path& t) { fs::remove_all(t / "a/b"); }},
      {"all below removed",
       [](const fs::path& t) { fs::remove_all(t / "c"), fs::create_directory(t / "c"); }},
      {"renamed in place", [&](const fs::path& t) { mv(t / "a/b", t / "a/bb"); }},
      {"moved to another parent", [&](const fs::path& t) { mv(t / "a/b/c", t / "other/o2/c"); }},
      {"two names swapped",
       [&](const fs::path& t) {
         mv(t / "a", t / "swap");
         mv(t / "c", t / "a");
         mv(t / "swap", t / "c");
       }},
      {"replaced by a symbolic link",
       [](const fs::path& t) {
         fs::remove_all(t / "c");
         fs::create_directory_symlink(t / "a", t / "c");
       }},
      {"replaced by a file",
       [](const fs::path& t) {
         fs::remove_all(t / "a/b");
         std::ofstream(t / "a/b") << "";
       }},
      {"a file replaced by a directory",
       [](const fs::path& t) {
         fs::remove(t / "a/g");
         fs::create_directories(t / "a/g/h");
       }},
      {"a link replaced by a directory",
       [](const fs::path& t) {
         fs::remove(t / "ln");
         fs::create_directories(t / "ln/x");
       }},
      {"the same name made anew",
       [](const fs::path& t) {
         fs::remove_all(t / "c/k2");
         fs::create_directories(t / "c/k2/other");
       }},
      {"a name the index cannot hold",
       [](const fs::path& t) { fs::create_directories(t / "a/b/x\\y/z"); }},
      {"a path grown too long",
       [&](const fs::path& t) {
         fs::path p = t / "deep";
         for (auto it = fs::directory_iterator(p); it != fs::end(it); ++it) p = it->path();
         mv(p, p.parent_path() / std::string(255, 'z'));
       }},
      {"a mode changed",
       [](const fs::path& t) { fs::permissions(t / "a/b", fs::perms::owner_all); }},
      {"more left out", [](const fs::path&) {}, std::string(default_excludes) + ":b:m1*"},
      {"less left out", [](const fs::path&) {}, ""},
      {"a root added",
       [](const fs::path& t) { fs::create_directories(t.parent_path() / "t2/x"); },
       default_excludes,
       {"t", "t2"}},
      {"a root removed", [](const fs::path&) {}, default_excludes, {"t/other"}, true},
      {"a root inside a root", [](const fs::path&) {}, default_excludes, {"t", "t/a/b"}},
      {"roots in another order", [](const fs::path&) {}, default_excludes, {"t/c", "t"}},
      {"the root made anew",
       [](const fs::path& t) {
         fs::remove_all(t);
         fs::create_directories(t / "z");
       },
       default_excludes,
       {"t"},
       true},
  };
  // Each case with other numbers of threads, none among them.
  for (size_t i = 0; i < std::size(changes); ++i)
    check_rescans(changes[i], i % 2 ? 0 : 4, i % 3 ? 5 : 0);
}

// A directory's time stamp only tells of a change made after the tick in
// which it was read: what changed within two seconds before a scan started
// is read again by the next one.
TEST(rescan, reads_again_what_changed_just_before_the_last_scan) {
  temp_dir d;
  make(d.path / "t");
  std::vector<std::string> roots = {(d.path / "t").string()};
  scanned first = scan(d.path / "index", roots, default_excludes, 3, 0);
  scanned again = scan(d.path / "index", roots, default_excludes, 3, 0);
  EXPECT_TRUE(again.had_cache);
  EXPECT_EQ(again.counts.read, first.counts.read);
  EXPECT_EQ(difference(again.index, first.index), "");
}

// A tree of a few thousand directories, of every fan-out from none to
// hundreds, for the order to depend on which thread reads what first if it
// could.
void make_random(const fs::path& root, unsigned seed) {
  std::vector<fs::path> dirs = {root};
  fs::create_directories(root);
  srand(seed);
  while (dirs.size() < 3000) {
    fs::path parent = dirs[rand() % dirs.size()];
    int kids = rand() % 4 == 0 ? 40 + rand() % 200 : 1 + rand() % 5;
    for (int k = 0; k < kids && dirs.size() < 3000; ++k) {
      fs::path p = parent / many_name(rand() % 100000);
      if (fs::create_directory(p)) dirs.push_back(p);
    }
  }
}

TEST(rescan, the_same_bytes_whatever_the_number_of_threads) {
  temp_dir d;
  make_random(d.path / "t", 7);
  std::vector<std::string> roots = {(d.path / "t").string()};
  scanned alone = scan(d.path / "0" / "index", roots, "", 0);
  EXPECT_EQ(alone.counts.dirs, 3000);
  for (unsigned workers : {1u, 3u, 8u, 31u}) {
    scanned many = scan(d.path / std::to_string(workers) / "index", roots, "", workers);
    EXPECT_EQ(difference(many.index, alone.index), "") << workers << " threads";
    EXPECT_EQ(difference(many.cache, alone.cache), "") << workers << " threads";
  }
  // And a rescan with many threads after changes all over the tree.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int n = 0;
  for (auto it = fs::recursive_directory_iterator(d.path / "t"); it != fs::end(it); ++it)
    if (++n % 97 == 0) fs::create_directory(it->path() / "new");
  scanned again = scan(d.path / "8" / "index", roots, "", 8);
  scanned whole = scan(d.path / "fresh" / "index", roots, "", 0);
  EXPECT_TRUE(again.had_cache);
  EXPECT_EQ(difference(again.index, whole.index), "");
  EXPECT_EQ(difference(again.cache, whole.cache), "");
}

TEST(rescan, a_damaged_or_foreign_cache_means_a_full_scan) {
  auto edit = [](const fs::path& p, const std::function<void(std::string&)>& f) {
    std::string s = slurp(p);
    struct stat st;
    stat(p.c_str(), &st);
    f(s);
    std::ofstream(p, std::ios::binary | std::ios::trunc) << s;
    // Put the time back, so that only the edit itself can give it away.
    timespec times[2] = {st.st_atim, st.st_mtim};
    utimensat(AT_FDCWD, p.c_str(), times, 0);
  };
  auto flip = [](size_t at) { return [at](std::string& s) { s[at] ^= 1; }; };
  auto name_at = [](const std::string& s) { return s.find("zzunique") + 7; };
  struct {
    const char* label;
    std::function<void(const fs::path& cache)> damage;
    bool used = false;  // the cache is whole but for other roots
  } cases[] = {
      {"a byte of a name",
       [&](const fs::path& c) { edit(c, [&](std::string& s) { flip(name_at(s))(s); }); }},
      {"the checksum",
       [&](const fs::path& c) { edit(c, [](std::string& s) { s[s.size() - 17] ^= 1; }); }},
      {"one byte short", [&](const fs::path& c) { edit(c, [](std::string& s) { s.pop_back(); }); }},
      {"the header alone",
       [&](const fs::path& c) { edit(c, [](std::string& s) { s.resize(40); }); }},
      {"empty", [&](const fs::path& c) { edit(c, [](std::string& s) { s.clear(); }); }},
      {"a byte more", [&](const fs::path& c) { edit(c, [](std::string& s) { s += 'x'; }); }},
      {"all garbage",
       [&](const fs::path& c) {
         edit(c, [](std::string& s) {
           for (size_t i = 0; i < s.size(); ++i) s[i] = char(i * 131 + 7);
         });
       }},
      {"another version", [&](const fs::path& c) { edit(c, flip(8)); }},
      {"another user", [&](const fs::path& c) { edit(c, flip(12)); }},
      {"other groups", [&](const fs::path& c) { edit(c, flip(16)); }},
      {"another trust line", [&](const fs::path& c) { edit(c, flip(24)); }},
      {"its time moved",
       [](const fs::path& c) {
         timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
         utimensat(AT_FDCWD, c.c_str(), times, 0);
       }},
      {"a folder in its place",
       [](const fs::path& c) {
         fs::remove(c);
         fs::create_directory(c);
       }},
      {"a link in its place",
       [](const fs::path& c) {
         fs::rename(c, c.string() + ".real");
         fs::create_symlink(c.string() + ".real", c);
       }},
      {"of other roots",
       [](const fs::path& c) {
         temp_dir other;
         fs::create_directories(other.path / "t" / "zzunique");
         scan(other.path / "index", {(other.path / "t").string()}, "", 2);
         fs::copy_file(other.path / "index.tree", c, fs::copy_options::overwrite_existing);
         struct stat st;
         stat((other.path / "index.tree").c_str(), &st);
         timespec times[2] = {st.st_atim, st.st_mtim};
         utimensat(AT_FDCWD, c.c_str(), times, 0);
       },
       true},
  };
  for (const auto& c : cases) {
    temp_dir d;
    make(d.path / "t");
    fs::create_directory(d.path / "t" / "a" / "zzunique");
    std::vector<std::string> roots = {(d.path / "t").string()};
    scan(d.path / "r" / "index", roots, "", 3);
    c.damage(d.path / "r" / "index.tree");
    scanned again = scan(d.path / "r" / "index", roots, "", 3);
    scanned whole = scan(d.path / "full" / "index", roots, "", 3);
    EXPECT_EQ(again.had_cache, c.used) << c.label;
    EXPECT_EQ(difference(again.index, whole.index), "") << c.label;
    EXPECT_EQ(again.counts.read, whole.counts.read) << c.label;
  }
}

// A cache whole by its checksum whose records do not hold together, as a
// fault of its writer would leave it: the scan starts again without it.
TEST(rescan, records_that_do_not_hold_together_mean_a_full_scan) {
  temp_dir d;
  fs::path t = d.path / "t";
  fs::create_directories(t / "a" / "b");
  fs::create_directories(t / "c");
  std::vector<std::string> roots = {t.string()};
  timespec start;
  clock_gettime(CLOCK_REALTIME, &start);
  start.tv_sec += 5;
  struct stat st;
  ASSERT_EQ(stat(t.c_str(), &st), 0);
  // The root as it is, with kids whose records never come.
  tree_cache_writer w(trust_line_of(start.tv_sec), reader_id::of_process());
  std::string bytes = w.header();
  w.begin_root(t.string(), st.st_dev);
  w.entered(stamp_of(st), 2);
  w.kid("a", true);
  w.kid("c", true);
  w.end_root();
  w.finish();
  bytes += w.pending();
  fs::path cache = d.path / "r" / "index.tree";
  fs::create_directories(cache.parent_path());
  std::ofstream(cache, std::ios::binary) << bytes;
  timespec times[2] = {{0, UTIME_OMIT}, {trust_line_of(start.tv_sec), 0}};
  utimensat(AT_FDCWD, cache.c_str(), times, 0);

  scanned again = scan(d.path / "r" / "index", roots, "", 3);
  scanned whole = scan(d.path / "full" / "index", roots, "", 3);
  EXPECT_FALSE(again.had_cache);
  EXPECT_EQ(difference(again.index, whole.index), "");
  EXPECT_EQ(difference(again.cache, whole.cache), "");
  EXPECT_EQ(again.counts.dirs, 4);
}

// A rescan that writes no index keeps its table as it is; one that finds the
// table no longer matching (the index touched, the table damaged or gone)
// writes it anew.
TEST(rescan, keeps_a_table_that_matches_and_mends_one_that_does_not) {
  temp_dir d;
  make(d.path / "t");
  const fs::path index = d.path / "idx" / "index";
  const std::string table = name_table::path_for(index.string());
  const std::vector<std::string> roots = {(d.path / "t").string()};
  scan(index, roots, default_excludes, 2);
  auto state = [&] {
    struct stat st {};
    stat(table.c_str(), &st);
    return std::make_pair(st.st_ino, st.st_mtim.tv_nsec + st.st_mtim.tv_sec * 1'000'000'000);
  };
  const auto first = state();
  scan(index, roots, default_excludes, 2);
  EXPECT_EQ(state(), first) << "an index that came out the same keeps its table";
  const std::function<void()> spoil[] = {
      [&] { utimensat(AT_FDCWD, index.c_str(), nullptr, 0); },
      [&] { fs::resize_file(table, fs::file_size(table) - 8); },
      [&] { fs::remove(table); },
  };
  for (const auto& s : spoil) {
    s();
    ASSERT_FALSE(table_matches(index));
    scan(index, roots, default_excludes, 2);
  }
}
