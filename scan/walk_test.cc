/*
 * Runs whole scans over small trees in a temporary folder and checks the index lines and counts
 * that come out. Each test makes its tree and passes roots and excludes to walk(), which gathers
 * the index in memory through run_scan. The lines come back sorted and without the folder's path,
 * so the folder itself, when it is a root, reads as an empty line.
 */
#include "scan/walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "scan/scan.h"
#include "tests/test_dir.h"

namespace fs = std::filesystem;

namespace {

// The lines the walk writes for `roots`, sorted, with `prefix` turned back
// into slashes and cut off so that cases read short.
struct result {
  std::vector<std::string> lines;
  scan_counts counts;
};

// Collects what the scan writes; write() always reports success, so walk() can expect the outcome
// `done`.
struct mem_sink : byte_sink {
  bool write(const char* p, size_t n) override {
    bytes.append(p, n);
    return true;
  }
  std::string bytes;
};

result walk(const std::vector<std::string>& roots, const excludes& ex, const fs::path& prefix) {
  mem_sink index, cache;
  tree_cache_writer writer(trust_line_of(time(nullptr)), reader_id::of_process());
  progress prog(-1);
  scan_job job;
  job.roots = roots;
  job.ex = &ex;
  job.workers = 3;
  scan_outcome outcome;
  result r;
  r.counts = run_scan(job, index, writer, cache, prog, outcome);
  EXPECT_EQ(outcome, scan_outcome::done);
  // The index has backslashes for slashes, so the prefix is turned the same way before it is
  // compared: /tmp/x is looked for as \tmp\x.
  std::string p = prefix.string();
  std::replace(p.begin(), p.end(), '/', '\\');
  std::istringstream in(index.bytes);
  // getline splits at line feeds only, so a carriage return inside a name stays in its line.
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, p.size(), p) == 0) line = line.substr(p.size());
    r.lines.push_back(line);
  }
  // Lets the expected lists be written without regard to the order in which the three workers'
  // lines reach the index.
  std::sort(r.lines.begin(), r.lines.end());
  return r;
}

}  // namespace

TEST(walk, writes_every_directory_with_backslashes_and_nothing_else) {
  temp_dir t;
  for (const char* d : {"src/zfn/lookup", "src/dir with 'quotes' $(x) `y` *", "-lead",
                        "caf\xc3\xa9", "raw\xe4", "cr\rinside"})
    fs::create_directories(t.path / d);
  // Neither the plain file nor the link to a directory may give a line; src is expected once,
  // under its own name.
  std::ofstream(t.path / "src" / "file") << "";
  fs::create_directory_symlink(t.path / "src", t.path / "link");

  result r = walk({t.path.string()}, {}, t.path);
  std::vector<std::string> want = {"",
                                   "\\-lead",
                                   "\\caf\xc3\xa9",
                                   "\\cr\rinside",
                                   "\\raw\xe4",
                                   "\\src",
                                   "\\src\\dir with 'quotes' $(x) `y` *",
                                   "\\src\\zfn",
                                   "\\src\\zfn\\lookup"};
  EXPECT_EQ(r.lines, want);
  EXPECT_EQ(r.counts.dirs, 9);
  EXPECT_EQ(r.counts.bad_names, 0);
}

TEST(walk, names_the_index_cannot_hold_are_counted_with_what_is_below_left_out) {
  temp_dir t;
  for (const char* d : {"ok", "back\\slash/below", "line\nend", "ends in cr\r", "\rstarts"})
    fs::create_directories(t.path / d);
  // 13 levels of 250 bytes pass the 2999 bytes of an index line.
  fs::path deep = t.path / "deep";
  // Each level adds 251 bytes with its slash: eleven make 2761 and still fit after the short
  // folder path, twelve make 3012 and do not. The thirteenth lies below the one left out, so
  // too_long is 1 and not 2.
  for (int i = 0; i < 13; ++i) deep /= std::string(250, 'a' + i);
  fs::create_directories(deep);

  result r = walk({t.path.string()}, {}, t.path);
  // The backslash, the line feed and the carriage return at the end of a name; one at the start is
  // allowed, and `below` is not counted apart from its parent.
  EXPECT_EQ(r.counts.bad_names, 3);
  EXPECT_EQ(r.counts.too_long, 1);
  for (const auto& l : r.lines) EXPECT_LE(t.path.string().size() + l.size(), 2999u) << l.size();
  EXPECT_EQ(std::count_if(r.lines.begin(), r.lines.end(),
                          [](const std::string& l) { return l.find("slash") != l.npos; }),
            0);
  EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "\\\rstarts"), r.lines.end());
  EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "\\ok"), r.lines.end());
}

TEST(walk, excludes_names_globs_and_paths) {
  temp_dir t;
  for (const char* d : {"a/.git/objects", "a/node_modules/x", "a/build-1/y", "a/keep/tmp", "b/tmp",
                        "a/.gitignored"})
    fs::create_directories(t.path / d);
  excludes ex;
  // The doubled colon gives an empty element, which is skipped. The last element holds a slash, so
  // it drops a/keep/tmp and leaves b/tmp, and .git as a plain name does not touch .gitignored.
  parse_excludes(".git:node_modules::build-*:" + (t.path / "a" / "*" / "tmp").string(), ex);

  result r = walk({t.path.string()}, ex, t.path);
  std::vector<std::string> want = {"", "\\a", "\\a\\.gitignored", "\\a\\keep", "\\b", "\\b\\tmp"};
  EXPECT_EQ(r.lines, want);
}

TEST(walk, a_root_inside_another_root_is_written_once) {
  temp_dir t;
  fs::create_directories(t.path / "a" / "b" / "c");
  fs::path a = t.path / "a", b = a / "b";
  // The inner root comes first and twice, so neither its place in the list nor the repeat may
  // double a line.
  result r = walk({b.string(), a.string(), b.string()}, {}, t.path);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"\\a", "\\a\\b", "\\a\\b\\c"}));
}

TEST(walk, an_unreadable_directory_is_written_and_not_entered) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  temp_dir t;
  fs::create_directories(t.path / "locked" / "inside");
  chmod((t.path / "locked").c_str(), 0);
  result r = walk({t.path.string()}, {}, t.path);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"", "\\locked"}));
}
