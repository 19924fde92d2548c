#include "lookup/index_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "lookup/file_state.h"
#include "lookup/mapped_reader.h"
#include "lookup/parallel_reader.h"

// Whether a sanitizer's allocator stands in for malloc: it needs more
// address space than a tight limit leaves.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define zfn_sanitized_malloc 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define zfn_sanitized_malloc 1
#endif
#ifndef zfn_sanitized_malloc
#define zfn_sanitized_malloc 0
#endif

namespace {

using namespace std::string_literals;
using entries = std::vector<std::pair<std::string, int>>;

entries entries_of(const ranked_list& list) {
  entries got;
  for (int i = 0; i < list.paths(); ++i) got.emplace_back(list.wp()[i].path, list.wp()[i].weight);
  return got;
}

// An index body in a real file, read from its start.
class temp_file {
 public:
  explicit temp_file(const std::string& body) : f_(tmpfile()) {
    fwrite(body.data(), 1, body.size(), f_);
    fflush(f_);
    rewind();
  }
  ~temp_file() { fclose(f_); }
  int fd() const { return fileno(f_); }
  void rewind() const { lseek(fd(), 0, SEEK_SET); }
  struct stat state() const {
    struct stat st = {};
    fstat(fd(), &st);
    return st;
  }

 private:
  FILE* f_;
};

// One way of handing the reader an index body.
struct way {
  std::string label;
  std::function<read_status(const std::string& body, const char* key, ranked_list& list)> read;
};

way parts_way(std::vector<size_t> splits, size_t window, bool threads) {
  std::string label = std::to_string(splits.size() + 1) + " parts, window " +
                      std::to_string(window) + (threads ? ", threads" : "") + ", split at";
  for (size_t i = 0; i < splits.size() && i < 4; ++i) {
    label += ' ';
    label += std::to_string(splits[i]);
  }
  if (splits.size() > 4) label += " ...";
  return {
      label, [=](const std::string& body, const char* key, ranked_list& list) {
        return read_index_parts({body.data(), body.size()}, key, list, {splits, window, threads});
      }};
}

way mapped_way(std::vector<size_t> splits, size_t window) {
  way w = parts_way(splits, window, true);
  return {
      "mapped, " + w.label, [=](const std::string& body, const char* key, ranked_list& list) {
        if (body.empty()) {
          memory_source in(body);  // nothing to map
          return read_index_from(in, key, list);
        }
        temp_file file(body);
        auto status = read_index_mapped(file.fd(), file.state(), key, list, {splits, window, true});
        return status ? *status : read_status::cannot_open;
      }};
}

std::vector<size_t> every(size_t step, size_t from, size_t size) {
  std::vector<size_t> at;
  for (size_t i = from; i <= size; i += step) at.push_back(i);
  return at;
}

// Read buffers and windows that put their ends in many places, the smallest
// one included.
const size_t buffer_sizes[] = {3001, 3002, 4096, 7777, default_read_buffer};

// Every way the reader is given a body of `size` bytes: as a stream in
// pieces of every kind, from a real file, and in parts split at every offset
// (when `every_split`), in memory and mapped, on threads and not.
std::vector<way> every_way(size_t size, bool every_split = true) {
  std::vector<way> ways;
  for (size_t buffer : buffer_sizes) {
    std::string b = ", buffer " + std::to_string(buffer);
    for (std::vector<size_t> pieces : {std::vector<size_t>{}, {1}, {7, 3000, 1}})
      ways.push_back({"stream in " + std::to_string(pieces.size()) + " kinds of piece" + b,
                      [=](const std::string& body, const char* key, ranked_list& list) {
                        memory_source in(body, pieces);
                        return read_index_from(in, key, list, buffer);
                      }});
  }
  ways.push_back({"file", [](const std::string& body, const char* key, ranked_list& list) {
                    temp_file file(body);
                    return read_index_fd(file.fd(), key, list);
                  }});
  for (size_t window : {size_t{3001}, default_window}) {
    ways.push_back(parts_way({}, window, false));
    // Offsets 0 and `size` count too and leave an empty first or last part. With two windows this
    // is 2 * (size + 1) readings of the whole body, so long bodies go without it.
    if (every_split)
      for (size_t at = 0; at <= size; ++at) ways.push_back(parts_way({at}, window, false));
    ways.push_back(parts_way(every(7, 0, size), window, false));
    ways.push_back(parts_way({size / 3, size / 3, size / 2}, window, true));
  }
  // The step is more than a sixteenth of the body, so there are at most 16 splits, 17 parts, for
  // the threads to read, whatever the size.
  ways.push_back(parts_way(every(size / 16 + 1, 1, size), 4096, true));
  ways.push_back(mapped_way({}, default_window));
  // For an empty body size - 1 wraps round to the largest size_t, but that shows only in the
  // label: mapped_way then reads a stream and leaves the splits alone.
  ways.push_back(mapped_way({size / 4, size / 2, size / 2 + 1, size - 1}, 3001));
  return ways;
}

// The first way in which reading `body` for `key` does not give `expected`,
// and what it gave; empty when every way gives it.
std::string first_difference(const std::string& body, const std::string& key,
                             const entries& expected, const std::vector<way>& ways) {
  for (const way& w : ways) {
    ranked_list list;
    read_status status = w.read(body, key.c_str(), list);
    if (status != read_status::ok) return w.label + ": status " + std::to_string(int(status));
    entries got = entries_of(list);
    if (got != expected) {
      std::string shown;
      for (const auto& [path, weight] : got)
        shown += " \"" + path.substr(0, 40) + "\" " + std::to_string(weight);
      return w.label + ": got" + (shown.empty() ? " nothing" : shown);
    }
  }
  return "";
}

std::string s(size_t n, char c) {
  return std::string(n, c);
}

// Weights come from the folded last component: in C:\OS2\SYSX\MYSYS that is MYSYS, with SYS at
// offset 2, so 3. A line feed, or 2999 characters without one, ends a piece, and each piece is
// weighed as a path of its own.
TEST(read_index, follows_the_reading_rules_every_way) {
  // 3 + 2996 bytes fill a piece exactly. A line feed after them finds no room and makes an empty
  // piece, which the empty key weighs 0 while a2999 weighs 1; at the end of the body no such piece
  // follows. After 2998 bytes the line feed still fits, a CR LF counting as one.
  const std::string a2999 = "X:\\" + s(2996, 'A');
  struct {
    const char* label;
    std::string body, key;
    entries expected;
  } cases[] = {
      {"lf and crlf give the same path",
       "C:\\SYS\r\nD:\\SYS\n",
       "SYS",
       {{"C:\\SYS", 0}, {"D:\\SYS", 0}}},
      {"lone cr is part of the path",
       "C:\\A\rSYS\nC:\\SYS\r\r\n",
       "SYS",
       {{"C:\\SYS\r", 1}, {"C:\\A\rSYS", 3}}},
      {"last line without line end", "C:\\A\nC:\\SYSTEM", "SYSTEM", {{"C:\\SYSTEM", 0}}},
      {"final ctrl-z ignored", "C:\\SYS\n\x1a", "SYS", {{"C:\\SYS", 0}}},
      {"ctrl-z ending the last line ignored", "C:\\SYS\x1a", "SYS", {{"C:\\SYS", 0}}},
      {"ctrl-z elsewhere kept",
       "C:\\SYS\x1a\nC:\\\x1aSYS\n",
       "SYS",
       {{"C:\\SYS\x1a", 1}, {"C:\\\x1aSYS", 2}}},
      {"cr before a final ctrl-z kept", "C:\\SYS\r\x1a", "SYS", {{"C:\\SYS\r", 1}}},
      {"nul ends the path", "C:\\SY\0SYS\\SYS\nC:\\SYS\0X\n"s, "SYS", {{"C:\\SYS", 0}}},
      {"nul ends the piece, not the line",
       "X:\\A\0"s + s(2994, 'B') + "SYS\n",
       "SYS",
       {{"SYS", 0}}},
      {"empty lines are entries",
       "\n\nC:\\\nC:\\A",
       "",
       {{"", 0}, {"", 0}, {"C:\\", 0}, {"C:\\A", 1}}},
      {"empty key against no lines", "", "", {}},
      {"only the last component counts",
       "C:\\SYS\\BIN\nC:\\OS2\\SYSX\\MYSYS\n",
       "SYS",
       {{"C:\\OS2\\SYSX\\MYSYS", 3}}},
      {"equal weights by unsigned bytes",
       "D:\\SYSTEM\nC:\\\xe4\\SYSTEM\nC:\\A\\SYSTEM\n",
       "SYSTEM",
       {{"C:\\A\\SYSTEM", 0}, {"C:\\\xe4\\SYSTEM", 0}, {"D:\\SYSTEM", 0}}},
      {"case folded, path kept",
       "c:\\os2\\system\nC:\\OS2\\SYSTEM\n",
       "SYSTEM",
       {{"C:\\OS2\\SYSTEM", 0}, {"c:\\os2\\system", 0}}},
      {"duplicates kept", "C:\\SYS\nC:\\SYS\n", "SYS", {{"C:\\SYS", 0}, {"C:\\SYS", 0}}},
      {"line of 2999 takes an empty piece", a2999 + "\n", "", {{"", 0}, {a2999, 1}}},
      {"line of 2999 at the end takes none", a2999, "", {{a2999, 1}}},
      {"2998 and a crlf are one line",
       a2999.substr(0, 2998) + "\r\n",
       "",
       {{a2999.substr(0, 2998), 1}}},
      {"2999 and a crlf", a2999 + "\r\n", "", {{"", 0}, {a2999, 1}}},
      {"2998, a cr and a crlf",
       a2999.substr(0, 2998) + "\r\r\n",
       "",
       {{"", 0}, {a2999.substr(0, 2998) + "\r", 1}}},
      {"long line in pieces", a2999 + "SYS\\X\\" + "MYSYS\n", "SYS", {{"SYS\\X\\MYSYS", 3}}},
      {"long last line with a final ctrl-z", a2999 + a2999 + "SYS\x1a", "SYS", {{"SYS", 0}}},
      {"key across a piece boundary matches nothing",
       "X:\\" + s(2994, 'A') + "SYSTEM\n",
       "SYSTEM",
       {}},
      {"key with a line feed matches nothing", "C:\\A\nB\n", "A\nB", {}},
      {"key longer than any piece", "C:\\" + s(5000, 'K') + "\n", s(3000, 'K'), {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(first_difference(c.body, c.key, c.expected, every_way(c.body.size())), "") << c.label;
}

TEST(read_index, a_split_anywhere_reads_as_one_pass) {
  // A split inside a CR LF, inside a piece of a long line, right after a NUL
  // and on a line start: every line is read whole by the part it starts in.
  const std::string body =
      "C:\\SYS\r\n"s + s(3000, 'S') + "YS\\SYS\n" + "C:\\A\0\\SYS\n"s + "D:\\SYS\x1a";
  // C:\SYS is bytes 0 to 5, its CR 6 and its LF 7, so a split at 7 parts the two. The long line
  // starts at 8. A part that took after_nul for a line start would add \SYS with weight 0; one
  // that took in_piece for a line start would cut the run of S in the wrong place.
  const size_t in_crlf = 7, in_piece = 8 + 1500, after_nul = body.find('\0') + 1,
               line_start = body.find("D:");
  std::vector<way> ways;
  for (bool threads : {false, true})
    for (std::vector<size_t> splits : {std::vector<size_t>{in_crlf},
                                       {in_piece},
                                       {after_nul},
                                       {in_crlf, in_piece, after_nul, line_start}})
      ways.push_back(parts_way(splits, 3001, threads));
  ways.push_back(mapped_way({in_crlf, in_piece, after_nul, line_start}, 3001));
  EXPECT_EQ(first_difference(body, "SYS", {{"C:\\SYS", 0}, {"D:\\SYS", 0}, {"SYS\\SYS", 0}}, ways),
            "");
  // The empty key makes each path a candidate, so the pieces that SYS passes over, C:\A and the
  // run of 2999 S, are checked too.
  EXPECT_EQ(
      first_difference(
          body, "",
          {{"C:\\A", 1}, {"C:\\SYS", 1}, {"D:\\SYS", 1}, {s(2999, 'S'), 1}, {"SYS\\SYS", 1}}, ways),
      "");
}

TEST(read_index, takes_a_line_far_longer_than_the_buffer_in_pieces) {
  // 100 pieces of 2999 bytes, the key planted in piece 41 and in the last one.
  std::string line = s(2999 * 100, 'A');
  line.replace(2999 * 41 + 7, 3, "key");
  line.replace(2999 * 99 + 100, 3, "KEY");
  // Pieces count from 0. Offset 7 in a piece gives weight 8, offset 100 gives 101. The lower-case
  // key matches folded, yet its path must come back as written.
  const entries expected = {{line.substr(2999 * 41, 2999), 8}, {line.substr(2999 * 99), 101}};
  EXPECT_EQ(first_difference(line + "\n", "KEY", expected, every_way(line.size() + 1, false)), "");
}

TEST(read_index, gives_the_candidates_in_the_whole_order) {
  // Weights 0 to 4 and none, paths with bytes above 127, and duplicates,
  // spread so that any part may hold any of them.
  const char* const names[] = {"SYS", "SYSTEM", "xsys", "Q\xe4SYS", "ABCSYS", "BIN"};
  // Matched to `names` by position: xsys folds to XSYS, with SYS at offset 1, hence 2; the byte
  // \xe4 counts as one character, so the next has 3.
  const int weights[] = {0, 1, 2, 3, 4, no_match};
  std::string body;
  entries expected;
  for (int i = 0; i < 5000; ++i) {
    // 7919 and 5000 share no factor, so the remainder takes each value from 0 to 4999 once, out of
    // order; halved, each directory number up to 2499 comes twice. For i = 1 it is 2919 / 2 =
    // 1459.
    std::string dir = (i % 3 ? "C:\\D" : "C:\\\xf0") + std::to_string(i * 7919 % 5000 / 2);
    int n = i * 31 % 6;
    body += dir + "\\" + names[n] + (i % 2 ? "\r\n" : "\n");
    if (weights[n] < no_match) expected.emplace_back(dir + "\\" + names[n], weights[n]);
  }
  // std::string compares bytes as unsigned, so the directories starting with \xf0 come after those
  // starting with D at the same weight, as the list has to give them.
  std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
    return std::tie(a.second, a.first) < std::tie(b.second, b.first);
  });
  EXPECT_EQ(first_difference(body, "SYS", expected, every_way(body.size(), false)), "");
}

TEST(read_index, a_read_error_delivers_nothing) {
  const std::string body = "C:\\SYS\nD:\\SYS\nE:\\SYS\n";
  // The failure comes before the first byte, within the first path, right after its line (C:\SYS
  // and a line feed are 7 bytes) and in place of the end. Candidates already read by then must be
  // dropped.
  for (size_t fail_at : {size_t{0}, size_t{3}, size_t{7}, body.size()})
    for (size_t buffer : {size_t{3001}, default_read_buffer}) {
      memory_source in(body, {2, 5}, fail_at);
      ranked_list list;
      EXPECT_EQ(read_index_from(in, "SYS", list, buffer), read_status::read_error) << fail_at;
      EXPECT_EQ(list.paths(), 0) << fail_at;
    }
  // A socket whose peer went away with data left unread: the lines sent
  // arrive, then the reading fails.
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // This byte goes to sv[1], which never reads it. Without it the close would look like a plain
  // end of data, and the three lines would count as a good reading.
  ASSERT_EQ(write(sv[0], "x", 1), 1);
  ASSERT_EQ(write(sv[1], body.data(), body.size()), static_cast<ssize_t>(body.size()));
  close(sv[1]);
  ranked_list list;
  EXPECT_EQ(read_index_fd(sv[0], "SYS", list), read_status::read_error);
  EXPECT_EQ(list.paths(), 0);
  close(sv[0]);
}

TEST(read_index, a_mapped_file_cut_short_delivers_nothing) {
  std::string body;
  for (int i = 0; body.size() < (3 << 20); ++i) body += "C:\\D" + std::to_string(i) + "\\SYS\n";
  // The last line ends 100 bytes into a page, so that cutting off its last
  // 10 leaves the page to the file.
  const size_t page = sysconf(_SC_PAGESIZE);
  body += "C:\\" + s(page - body.size() % page + 100 - 8, 'D') + "\\SYS\n";
  struct {
    const char* label;
    size_t cut_to;
  } cases[] = {
      {"pages gone: the reading faults", 4096 * 3 + 100},
      {"cut within the last page: zeros, no fault", body.size() - 10},
  };
  for (const auto& c : cases)
    for (part_plan plan : {part_plan{}, part_plan{{1 << 20, 2 << 20}, 64 << 10, true}}) {
      temp_file file(body);
      const struct stat at_open = file.state();
      ASSERT_EQ(ftruncate(file.fd(), c.cut_to), 0);
      ranked_list list;
      auto status = read_index_mapped(file.fd(), at_open, "SYS", list, plan);
      ASSERT_TRUE(status) << c.label;
      EXPECT_EQ(*status, read_status::read_error) << c.label << ", " << plan.splits.size();
      EXPECT_EQ(list.paths(), 0) << c.label;
    }
}

// An index rewritten while it is read: each change of a table, made at a
// moment that differs from run to run, while a large index is read mapped
// and on threads. No run may crash or give a path the file never held: it
// gives what the file held at the open, or what it holds after the change,
// or nothing with read_error.
TEST(read_index, an_index_changed_under_the_read_gives_nothing_or_what_it_held) {
  std::string body;
  for (int i = 0; body.size() < (12 << 20); ++i)
    body += "C:\\D" + std::to_string(i) + (i % 997 ? "\\BIN\n" : "\\XSYS\n");
  std::string rotated = body.substr(7) + body.substr(0, 7);
  struct {
    const char* label;
    std::function<void(int fd)> change;
    std::string after;  // what the file holds once changed
  } cases[] = {
      {"cut to nothing", [](int fd) { (void)!ftruncate(fd, 0); }, ""},
      {"cut to half", [&](int fd) { (void)!ftruncate(fd, body.size() / 2); },
       body.substr(0, body.size() / 2)},
      {"cut by five bytes", [&](int fd) { (void)!ftruncate(fd, body.size() - 5); },
       body.substr(0, body.size() - 5)},
      {"cut to half and grown back",
       [&](int fd) {
         (void)!ftruncate(fd, body.size() / 2);
         (void)!ftruncate(fd, body.size());
       },
       body.substr(0, body.size() / 2) + std::string(body.size() - body.size() / 2, '\0')},
      {"rewritten in place, its line ends moved",
       // In writes of 64 KiB, as a program copying a file over it does.
       [&](int fd) {
         for (size_t at = 0; at < rotated.size(); at += 64 << 10)
           (void)!pwrite(fd, rotated.data() + at, std::min<size_t>(64 << 10, rotated.size() - at),
                         at);
       },
       rotated},
  };
  for (const char* key : {"SYS", ""}) {
    const int runs = *key ? 12 : 4;
    for (const auto& c : cases) {
      ranked_list before, after;
      memory_source was(body), is(c.after);
      ASSERT_EQ(read_index_from(was, key, before), read_status::ok);
      ASSERT_EQ(read_index_from(is, key, after), read_status::ok);
      const entries held = entries_of(before), changed = entries_of(after);
      for (int run = 0; run < runs; ++run) {
        temp_file file(body);
        std::atomic<bool> reading = false;
        std::thread changer([&] {
          while (!reading) std::this_thread::yield();
          std::this_thread::sleep_for(std::chrono::microseconds(run * 250));
          c.change(file.fd());
        });
        ranked_list list;
        reading = true;
        read_status status = read_index_fd(file.fd(), key, list);
        changer.join();
        entries got = entries_of(list);
        if (status == read_status::ok)
          EXPECT_TRUE(got == held || got == changed) << c.label << ", key \"" << key << "\", run "
                                                     << run << ": " << got.size() << " candidates";
        else
          EXPECT_TRUE(status == read_status::read_error && got.empty())
              << c.label << ", run " << run << ": status " << int(status);
      }
    }
  }
}

// A file too small to map, changed between its open and its reading (or
// between two reads: the same to the reader), gives nothing; unchanged, all.
TEST(read_index, a_streamed_file_changed_since_its_open_gives_nothing) {
  std::string body;
  for (int i = 0; body.size() < (600 << 10); ++i) body += "C:\\D" + std::to_string(i) + "\\SYS\n";
  struct {
    const char* label;
    std::function<void(int fd)> change;
    bool same_size = false;  // only the file's times can tell
  } cases[] = {
      {"cut to half", [&](int fd) { (void)!ftruncate(fd, body.size() / 2); }},
      {"cut by five bytes", [&](int fd) { (void)!ftruncate(fd, body.size() - 5); }},
      {"cut to nothing", [](int fd) { (void)!ftruncate(fd, 0); }},
      {"grown by a line", [&](int fd) { (void)!pwrite(fd, "C:\\SYS\n", 7, body.size()); }},
      {"rewritten in place", [&](int fd) { (void)!pwrite(fd, "X", 1, 0); }, true},
  };
  for (const auto& c : cases) {
    temp_file file(body);
    const struct stat at_open = file.state();
    // Changed in the same clock tick as the open.
    c.change(file.fd());
    if (c.same_size && same_file_state(at_open, file.state())) {
      // Nothing can tell it then (the README says so).
      fprintf(stderr, "%s: this kernel's change times are coarse; not checked\n", c.label);
      continue;
    }
    ranked_list list;
    EXPECT_EQ(read_file_streamed(file.fd(), at_open, "SYS", list), read_status::read_error)
        << c.label;
    EXPECT_EQ(list.paths(), 0) << c.label;
  }
  temp_file file(body);
  ranked_list list;
  EXPECT_EQ(read_file_streamed(file.fd(), file.state(), "SYS", list), read_status::ok);
  EXPECT_GT(list.paths(), 10000);
}

TEST(read_index, candidates_as_read_keep_the_index_order_every_way) {
  // Many parts' worth of lines, candidates out of their best-first order.
  const std::string block = "C:\\Z\\SYS\nC:\\SYSTEM\r\nD:\\NO\nC:\\A\\XSYS\nC:\\SYS\n";
  std::string body;
  entries expected;
  for (int i = 0; i < 100; ++i) {
    body += block;
    expected.insert(expected.end(),
                    {{"C:\\Z\\SYS", 0}, {"C:\\SYSTEM", 1}, {"C:\\A\\XSYS", 2}, {"C:\\SYS", 0}});
  }
  const auto as_read = candidate_order::as_read;
  const size_t size = body.size();
  const std::vector<size_t> splits = {size / 5, size / 3, size / 2, size - 1};
  const std::vector<way> ways = {
      {"stream",
       [&](const std::string& b, const char* key, ranked_list& list) {
         memory_source in(b, {7, 3000, 1});
         return read_index_from(in, key, list, 3001, as_read);
       }},
      {"parts",
       [&](const std::string& b, const char* key, ranked_list& list) {
         return read_index_parts({b.data(), b.size()}, key, list,
                                 {splits, 3001, false, 1, as_read});
       }},
      {"threads",
       [&](const std::string& b, const char* key, ranked_list& list) {
         return read_index_parts({b.data(), b.size()}, key, list, {splits, 3001, true, 1, as_read});
       }},
      {"mapped",
       [&](const std::string& b, const char* key, ranked_list& list) {
         temp_file file(b);
         auto status = read_index_mapped(file.fd(), file.state(), key, list,
                                         {splits, 3001, true, 1, as_read});
         return status ? *status : read_status::cannot_open;
       }},
  };
  EXPECT_EQ(first_difference(body, "SYS", expected, ways), "");
}

TEST(read_index, a_big_file_read_in_parts_gives_what_a_stream_gives) {
  // Big enough for the real plan to take several parts where there are
  // processors for them; each key's candidates as read by a stream.
  std::string body;
  for (int i = 0; body.size() < (40 << 20); ++i)
    body += "C:\\D" + std::to_string(i) + (i % 1000 ? "\\BIN\r\n" : "\\xSYS\r\n");
  temp_file file(body);
  // NONE is in no line, SYS in one of a thousand. D12345 stands in some paths but never in a last
  // component, so it gives nothing. The empty key makes every line a candidate.
  for (const char* key : {"NONE", "SYS", "D12345", ""}) {
    ranked_list streamed, read;
    memory_source in(body);
    ASSERT_EQ(read_index_from(in, key, streamed), read_status::ok);
    // read_index_fd maps only from offset 0, and the reading for an earlier key may have moved it.
    file.rewind();
    ASSERT_EQ(read_index_fd(file.fd(), key, read), read_status::ok);
    EXPECT_TRUE(entries_of(read) == entries_of(streamed)) << key << ", " << read.paths();
  }
}

TEST(read_index, running_out_of_memory_delivers_nothing) {
#if zfn_sanitized_malloc
  GTEST_SKIP() << "the sanitizer's allocator needs more address space than the limit leaves";
#endif
  // Two million candidates need about 80 MiB; the child may have 48 more
  // than it had, in threads, in the mapping or in the list. It starts afresh,
  // so that no memory freed by other tests is at hand.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string body;
  // 14 bytes a line, 28,000,000 in all: big enough for read_index_fd to map, and each line is a
  // candidate.
  for (int i = 0; i < 2000000; ++i) body += "C:\\" + std::to_string(10000000 + i) + "\\X\n";
  temp_file file(body);
  const std::function<read_status(ranked_list&)> reads[] = {
      [&](ranked_list& list) { return read_index_fd(file.fd(), "X", list); },
      [&](ranked_list& list) {
        fd_source in(file.fd());
        return read_index_from(in, "X", list);
      },
      [&](ranked_list& list) {
        return read_index_parts({body.data(), body.size()}, "X", list,
                                {{body.size() / 3, body.size() / 2}, default_window, true});
      },
  };
  for (const auto& read : reads) {
    auto read_with_little_memory = [&] {
      file.rewind();
      long pages = 0;
      if (FILE* statm = fopen("/proc/self/statm", "r")) {
        if (fscanf(statm, "%ld", &pages) != 1) pages = 0;
        fclose(statm);
      }
      // RLIMIT_AS bounds address space, not memory in use, so it is set from the first number in
      // statm, the process's whole size in pages. If that cannot be read, pages stays 0 and the
      // limit is 48 MiB flat.
      rlim_t bytes = pages * sysconf(_SC_PAGESIZE) + (48 << 20);
      rlimit limit = {bytes, bytes};
      setrlimit(RLIMIT_AS, &limit);
      ranked_list list;
      // The parent sees only the exit code, so both conditions go into it; a failed EXPECT here
      // would be lost with the child.
      _exit(read(list) == read_status::out_of_memory && list.paths() == 0 ? 0 : 1);
    };
    EXPECT_EXIT(read_with_little_memory(), testing::ExitedWithCode(0), "");
  }
}

TEST(read_index, reads_a_fifo_as_a_stream) {
  // Big enough to be mapped, were it a file.
  std::string body;
  for (int i = 0; body.size() < (3 << 20); ++i) body += "C:\\D" + std::to_string(i) + "\\BIN\r\n";
  body += "C:\\X\\SYS";
  char dir[] = "/tmp/zfn-fifo.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string fifo = std::string(dir) + "/index";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // No writer: an empty index, at once.
  auto empty = std::async(std::launch::async, [&] {
    ranked_list list;
    return read_index(fifo.c_str(), "SYS", list) == read_status::ok && list.paths() == 0;
  });
  if (empty.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the reader waits for a writer";
    close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets it go
  }
  EXPECT_TRUE(empty.get());
  // A writer already there, as the reader opens without waiting for one. It
  // reads too, so that the FIFO takes what it writes before the reader
  // comes.
  int fd = open(fifo.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  std::thread writer([&] {
    for (size_t at = 0; at < body.size();) {
      ssize_t n = write(fd, body.data() + at, body.size() - at);
      if (n <= 0) break;
      at += n;
    }
    close(fd);
  });
  ranked_list list;
  EXPECT_EQ(read_index(fifo.c_str(), "SYS", list), read_status::ok);
  writer.join();
  EXPECT_EQ(entries_of(list), (entries{{"C:\\X\\SYS", 0}}));
  unlink(fifo.c_str());
  rmdir(dir);
}

TEST(read_index, what_is_no_file_cannot_be_opened) {
  struct {
    const char* label;
    const char* name;
  } cases[] = {{"missing", "/nonexistent/index"}, {"directory", "/"}, {"device", "/dev/null"}};
  // The missing name fails in open; the other two are turned away by their file type. /dev/null
  // would otherwise pass for an index with no entries.
  for (const auto& c : cases) {
    ranked_list list;
    EXPECT_EQ(read_index(c.name, "X", list), read_status::cannot_open) << c.label;
  }
}

}  // namespace
