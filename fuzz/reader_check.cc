#include "fuzz/reader_check.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "fuzz/reader_reference.h"
#include "lookup/best_of.h"
#include "lookup/best_pages.h"
#include "lookup/index_reader.h"
#include "lookup/mapped_reader.h"
#include "lookup/match.h"
#include "lookup/parallel_reader.h"
#include "lookup/ranked_list.h"
#include "names/name_table.h"
#include "names/table_build.h"
#include "names/table_lookup.h"
#include "names/table_writer.h"

namespace {

constexpr size_t smallest_buffer = max_path + 2;

// Deterministic choices for an input, so that every run of it, and the
// replay of a crash, reads the body in the same way.
class choices {
 public:
  explicit choices(std::string_view input) {
    // Eight bytes a step: a byte at a time would cost a fuzzer more than
    // some readings of the input.
    size_t i = 0;
    for (uint64_t w; i + 8 <= input.size(); i += 8) {
      memcpy(&w, input.data() + i, 8);
      mix(w);
    }
    uint64_t tail = input.size();
    for (; i < input.size(); ++i) tail = tail << 8 | static_cast<unsigned char>(input[i]);
    mix(tail);
  }
  // A number in [lo, hi].
  size_t pick(size_t lo, size_t hi) {
    uint64_t z = state_ += 0x9e3779b97f4a7c15;  // splitmix64
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    z ^= z >> 31;
    return lo + z % (hi - lo + 1);
  }

 private:
  void mix(uint64_t w) {
    state_ = (state_ ^ w) * 0x100000001b3;
    state_ ^= state_ >> 29;
  }

  uint64_t state_ = 0xcbf29ce484222325;
};

// Sizes of the pieces a stream hands the reader: mostly a few bytes or up to
// a buffer's worth, so that reads end anywhere in a line. None is larger
// than PIPE_BUF, so that each piece written to a pipe arrives whole.
// When `coarse`, every piece may be up to PIPE_BUF: few pieces, for a real
// pipe, which costs two switches of thread for every piece.
void piece_sizes(size_t total, choices& c, std::vector<size_t>& sizes, bool coarse = false) {
  sizes.clear();
  for (size_t sum = 0; sum < total;) {
    size_t limit = coarse ? 4096 : c.pick(0, 3) == 0 ? 16 : c.pick(0, 1) ? smallest_buffer : 4096;
    size_t n = std::min(c.pick(1, limit), total - sum);
    sizes.push_back(n);
    sum += n;
  }
}

// A byte string as C would write it, shortened in the middle when long.
std::string show(std::string_view s) {
  std::string out = "\"";
  auto put = [&out](std::string_view part) {
    for (unsigned char c : part) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c >= 0x20 && c < 0x7f) {
        out += static_cast<char>(c);
      } else {
        char hex[5];
        snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
      }
    }
  };
  if (s.size() <= 120) {
    put(s);
  } else {
    put(s.substr(0, 50));
    out += "\"...(" + std::to_string(s.size()) + " bytes)...\"";
    put(s.substr(s.size() - 50));
  }
  return out + "\"";
}

std::string show(const wgtpth* wp, size_t n, size_t i) {
  if (i >= n) return "nothing";
  return show(wp[i].path) + " weight " + std::to_string(wp[i].weight);
}

// Equal paths are compared by memcmp, whose calls the fuzzer watches only
// when they differ.
std::string difference(const candidate_list& want, const ranked_list& list) {
  const wgtpth* got = list.wp();
  const size_t n = want.wp.size(), m = list.paths();
  for (size_t i = 0; i < n || i < m; ++i)
    if (i >= n || i >= m || want.wp[i].weight != got[i].weight ||
        strlen(got[i].path) != want.wp[i].length ||
        memcmp(want.wp[i].path, got[i].path, want.wp[i].length) != 0)
      return "candidate " + std::to_string(i) + " of " + std::to_string(n) + ": expected " +
             (i < n ? show(want.wp[i].path) + " weight " + std::to_string(want.wp[i].weight)
                    : "nothing") +
             ", got " + show(got, m, i) + " (" + std::to_string(m) + " in all)";
  return "";
}

// Reads `body` from a pipe that holds only one piece at a time: each piece
// is written when the reader has taken all of the one before, so every read
// ends at a piece's end or at the read buffer's end. Returns 0, or the error
// that broke the pipe and with it the reading.
int read_from_pipe(std::string_view body, const std::vector<size_t>& pieces, const char* key,
                   ranked_list& list, read_status& status) {
  int fds[2];
  if (pipe(fds) != 0) return errno;
  std::atomic<bool> done = false;
  std::atomic<int> error = 0;
  std::thread writer([&] {
    size_t at = 0;
    for (size_t n : pieces) {
      int queued;
      while (!done && ioctl(fds[1], FIONREAD, &queued) == 0 && queued > 0) sched_yield();
      if (done) break;
      if (write(fds[1], body.data() + at, n) != static_cast<ssize_t>(n)) {
        error = errno ? errno : EIO;
        break;
      }
      at += n;
    }
    close(fds[1]);
  });
  status = read_index_fd(fds[0], key, list);
  // The reader only stops early on running out of memory; the writer must
  // not wait for it then.
  done = true;
  writer.join();
  close(fds[0]);
  return error;
}

// Makes `fd` a memory file holding `body` alone, at offset 0: the one it
// is when it is one, else a new one. False when it cannot.
bool fill_memory_file(int& fd, std::string_view body) {
  if (fd < 0) fd = memfd_create("index", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, 0) != 0) return false;
  for (size_t at = 0; at < body.size();) {
    ssize_t n = pwrite(fd, body.data() + at, body.size() - at, at);
    if (n <= 0) return false;
    at += n;
  }
  return lseek(fd, 0, SEEK_SET) == 0;
}

// A memory file holding `body`, or -1.
int memory_file(std::string_view body) {
  int fd = -1;
  if (fill_memory_file(fd, body)) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

std::string show(const std::vector<size_t>& v) {
  std::string out;
  for (size_t i = 0; i < v.size() && i < 8; ++i) {
    if (i) out += ',';
    out += std::to_string(v[i]);
  }
  return out + (v.size() > 8 ? ",... (" + std::to_string(v.size()) + ")" : "");
}

class checker {
 public:
  checker(std::string_view body, const char* key, const candidate_list& want)
      : body_(body), key_(key), want_(want) {}

  // Each returns false, with the difference kept, when the reading differs.
  bool stream(const std::vector<size_t>& pieces, size_t buffer) {
    memory_source in(body_, pieces);
    ranked_list list;
    read_status status = read_index_from(in, key_, list, buffer);
    return same(status, list, [&] {
      return "stream in pieces " + show(pieces) + ", buffer " + std::to_string(buffer);
    });
  }

  // On threads, the candidates are sorted in shares of `min_share` or more.
  bool parts(const std::vector<size_t>& splits, size_t window, bool threads, size_t min_share = 1) {
    ranked_list list;
    read_status status = read_index_parts({body_.data(), body_.size()}, key_, list,
                                          {splits, window, threads, min_share});
    return same(status, list, [&] {
      return std::string(threads ? "threads" : "parts") + " split at " + show(splits) +
             ", window " + std::to_string(window) +
             (threads ? ", shares of " + std::to_string(min_share) : "");
    });
  }

  bool mapped(const std::vector<size_t>& splits, size_t window, size_t min_share = 1) {
    if (body_.empty()) return true;  // nothing to map
    int fd = memory_file(body_);
    if (fd < 0) return fail("no memory file: " + std::string(strerror(errno)));
    ranked_list list;
    struct stat st;
    std::optional<read_status> status;
    if (fstat(fd, &st) == 0)
      status = read_index_mapped(fd, st, key_, list, {splits, window, true, min_share});
    close(fd);
    if (!status) return fail("the memory file could not be mapped");
    return same(*status, list, [&] {
      return "mapped, split at " + show(splits) + ", window " + std::to_string(window) +
             ", shares of " + std::to_string(min_share);
    });
  }

  bool file() {
    int fd = memory_file(body_);
    if (fd < 0) return fail("no memory file: " + std::string(strerror(errno)));
    ranked_list list;
    read_status status = read_index_fd(fd, key_, list);
    close(fd);
    return same(status, list, [] { return std::string("file"); });
  }

  bool pipe(const std::vector<size_t>& pieces) {
    ranked_list list;
    read_status status = read_status::ok;
    if (int error = read_from_pipe(body_, pieces, key_, list, status))
      return fail("pipe not written: " + std::string(strerror(error)));
    return same(status, list,
                [&] { return "pipe in " + std::to_string(pieces.size()) + " pieces"; });
  }

  // A stream that fails after `fail_at` bytes must deliver nothing.
  bool failing(const std::vector<size_t>& pieces, size_t fail_at, size_t buffer) {
    memory_source in(body_, pieces, fail_at);
    ranked_list list;
    read_status status = read_index_from(in, key_, list, buffer);
    if (status == read_status::read_error && list.paths() == 0) return true;
    return fail("stream failing after " + std::to_string(fail_at) + " bytes, buffer " +
                std::to_string(buffer) + ": status " + std::to_string(static_cast<int>(status)) +
                " with " + std::to_string(list.paths()) + " candidates");
  }

  // Through the table of body[0, made_for), the rest appended in place
  // after the table was made and the table told, as the learner does: the
  // pages, taken nine at a time as the chooser takes them, must be those of
  // reading the index whole, and must come from the table. The index and
  // the table are files in memory.
  bool table(size_t made_for) {
    const std::string_view made = body_.substr(0, made_for), appended = body_.substr(made_for);
    auto name = [&] { return "table of the first " + std::to_string(made_for) + " bytes"; };
    // Kept from input to input: making two files and dropping them again
    // would cost more than the rest of the check.
    static thread_local int kept_index = -1, kept_table = -1;
    struct stat before, after;
    bool ok = fill_memory_file(kept_index, made) && fill_memory_file(kept_table, "") &&
              fchmod(kept_table, 0600) == 0 && fstat(kept_index, &before) == 0;
    if (ok) {
      fd_sink sink(kept_table);
      ok = write_name_table(kept_index, before, sink) == build_status::built &&
           pwrite(kept_index, appended.data(), appended.size(), made.size()) ==
               static_cast<ssize_t>(appended.size()) &&
           fstat(kept_index, &after) == 0 &&
           restate_table(kept_table, before, after, before.st_size) == table_change::kept;
    }
    std::unique_ptr<name_table> t = ok ? name_table::open_fd(kept_table, after) : nullptr;
    // The lookup takes over the descriptor it is given.
    int index = t && lseek(kept_index, 0, SEEK_SET) == 0 ? dup(kept_index) : -1;
    if (index < 0) return fail(name() + ": no table: " + strerror(errno));
    std::unique_ptr<candidate_pages> pages;
    bool through_table = false;
    read_status status = look_up_in(index, after, std::move(t), key_, pages, &through_table);
    if (status != read_status::ok || !through_table)
      return fail(name() + ": status " + std::to_string(static_cast<int>(status)) +
                  (through_table ? "" : ", the table not used"));
    return paged(*pages, name);
  }

  // The body as a big index is read without its table: the best `keep`
  // candidates a stretch, read again for the next.
  bool best(size_t keep) {
    int fd = memory_file(body_);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
      return fail("no memory file: " + std::string(strerror(errno)));
    std::unique_ptr<candidate_pages> pages;
    read_status status = read_index_pages(fd, st, key_, pages, keep, 0);
    close(fd);
    auto name = [&] { return "the best " + std::to_string(keep) + " a stretch"; };
    if (status != read_status::ok)
      return fail(name() + ": status " + std::to_string(static_cast<int>(status)));
    return paged(*pages, name);
  }

  // Split at `splits`, each part keeps its best `keep` after the candidate
  // `after` of the whole list (none when 0): the best of them all are the
  // front of the whole list after it, its equals counted, not kept.
  bool bounded(const std::vector<size_t>& splits, size_t keep, size_t after, bool threads) {
    const std::vector<candidate>& want = want_.wp;
    candidate_bound bound;
    bound.keep = keep;
    bound.has_after = after > 0;
    if (after > 0) {
      bound.after_path.assign(want[after - 1].path, want[after - 1].length);
      bound.after_weight = want[after - 1].weight;
    }
    part_plan plan;
    plan.splits = splits;
    plan.threads = threads;
    plan.min_share = 1;
    plan.bound = &bound;
    ranked_list kept;
    read_status status = read_index_parts({body_.data(), body_.size()}, key_, kept, plan);
    auto name = [&] {
      return "the best " + std::to_string(keep) + " after candidate " + std::to_string(after) +
             ", split at " + show(splits) + (threads ? " on threads" : "");
    };
    if (status != read_status::ok)
      return fail(name() + ": status " + std::to_string(static_cast<int>(status)));
    auto same_as = [&](size_t i, size_t j) {
      return want[i].weight == want[j].weight && want[i].length == want[j].length &&
             memcmp(want[i].path, want[j].path, want[i].length) == 0;
    };
    size_t equal = 0;
    for (size_t i = 0; i < want.size() && after > 0; ++i) equal += same_as(i, after - 1);
    if (bound.seen != want.size() || bound.equal != equal)
      return fail(name() + ": met " + std::to_string(bound.seen) + " and " +
                  std::to_string(bound.equal) + " equal, not " + std::to_string(want.size()) +
                  " and " + std::to_string(equal));
    size_t first = after;
    while (after > 0 && first < want.size() && same_as(first, after - 1)) ++first;
    const size_t n = std::min(keep, want.size() - first);
    if (static_cast<size_t>(kept.paths()) < n)
      return fail(name() + ": kept " + std::to_string(kept.paths()));
    for (size_t i = 0; i < n; ++i) {
      const candidate& w = want[first + i];
      const wgtpth& g = kept.wp()[i];
      if (g.weight != w.weight || strlen(g.path) != w.length || memcmp(g.path, w.path, w.length))
        return fail(name() + ": kept " + show(kept.wp(), kept.paths(), i) + " where " +
                    show(std::string_view(w.path, w.length)) + " belongs");
    }
    return true;
  }

  const std::string& difference() const { return diff_; }

 private:
  // The pages, taken nine at a time as the chooser takes them, must be
  // those of reading the index whole.
  template <typename how>
  bool paged(candidate_pages& pages, how name) {
    ranked_list list;
    for (int first = 0;; first += 9) {
      const int known = pages.count_upto(first + 9);
      if (known < first) return fail(name() + ": " + std::to_string(known) + " counted");
      if (known == first) break;
      const wgtpth* wp = pages.page(first, known - first);
      if (!wp) return fail(name() + ": no page at " + std::to_string(first));
      for (int i = 0; i < known - first; ++i)
        list.add(wp[i].path, strlen(wp[i].path), wp[i].weight);
      if (known < first + 9) break;
    }
    return same(read_status::ok, list, name);
  }

  template <typename how>
  bool same(read_status status, const ranked_list& list, how name) {
    if (status != read_status::ok)
      return fail(name() + ": status " + std::to_string(static_cast<int>(status)));
    std::string diff = ::difference(want_, list);
    return diff.empty() || fail(name() + ": " + diff);
  }
  bool fail(std::string diff) {
    diff_ = std::move(diff);
    return false;
  }

  std::string_view body_;
  const char* key_;
  const candidate_list& want_;
  std::string diff_;
};

// Split points anywhere in [0, size], ascending: mostly a few, at times
// many; at most `most`.
std::vector<size_t> split_points(size_t size, choices& c, size_t most = 64) {
  std::vector<size_t> splits(std::min(most, c.pick(0, 7) ? c.pick(0, 4) : c.pick(0, 64)));
  for (size_t& at : splits) at = c.pick(0, size);
  std::sort(splits.begin(), splits.end());
  return splits;
}

// Every split of `size` bytes at one point, then at every `step`th.
std::vector<std::vector<size_t>> every_split(size_t size) {
  std::vector<std::vector<size_t>> all;
  const size_t step = size / 2048 + 1;
  for (size_t at = 0; at <= size; at += step) all.push_back({at});
  for (size_t stride : {size_t{1}, size_t{7}, size / 5 + 1}) {
    all.emplace_back();
    for (size_t at = 0; at <= size; at += stride) all.back().push_back(at);
  }
  return all;
}

// What one check keeps from input to input, so that a fuzzer spends its
// time reading rather than allocating.
struct scratch {
  std::string dir, key;
  candidate_list want;
  std::vector<size_t> pieces;
};

}  // namespace

std::string check_reader(std::string_view input, ways how) {
  static thread_local scratch kept;
  std::string& dir = kept.dir;
  std::string_view body = input;
  dir.clear();
  if (size_t nul = input.find('\0'); nul != input.npos) {
    dir = input.substr(0, nul);
    body = input.substr(nul + 1);
  }
  std::string& key = kept.key;
  key.resize(dir.size());
  schnipp(key.data(), dir.c_str());
  reference_candidates(body, dir.c_str(), kept.want);
  checker check(body, key.c_str(), kept.want);
  choices c(input);
  std::vector<size_t>& pieces = kept.pieces;
  piece_sizes(body.size(), c, pieces);
  // A buffer of whole pieces fills up exactly at a piece's end, where a CR
  // may still be waiting for its LF.
  const size_t sizes[] = {smallest_buffer,
                          smallest_buffer + 1,
                          4096,
                          2 * max_path,
                          2 * max_path + 3,
                          default_read_buffer,
                          c.pick(smallest_buffer, smallest_buffer + body.size())};
  // A buffer larger than the body never fills up: it reads as any larger
  // one does, and costs less to have.
  auto any_size = [&] {
    return std::min(sizes[c.pick(0, std::size(sizes) - 1)],
                    std::max(smallest_buffer, body.size() + 1));
  };

  if (how == ways::sample) {
    // One way in memory for each input. Threads and the operating system's
    // ways cost ten times as much or more: one input in a hundred takes one
    // of them.
    bool ok = c.pick(0, 1) ? check.stream(pieces, c.pick(0, 1) ? smallest_buffer : any_size())
                           : check.parts(split_points(body.size(), c), any_size(), false);
    // And through the table, made for the whole or a part, and one input in
    // four as a big index without a table.
    ok = ok && check.table(c.pick(0, 1) ? body.size() : c.pick(0, body.size()));
    if (ok && c.pick(0, 3) == 0) ok = check.best(c.pick(1, 12));
    if (ok && c.pick(0, 19) == 0) ok = check.failing(pieces, c.pick(0, body.size()), any_size());
    if (ok && c.pick(0, 99) == 0) {
      switch (c.pick(0, 3)) {
        case 0:
          piece_sizes(body.size(), c, pieces, true);
          ok = check.pipe(pieces);
          break;
        case 1:
          ok = check.file();
          break;
        case 2:
          ok = check.parts(split_points(body.size(), c, 2), any_size(), true, c.pick(1, 8));
          break;
        case 3:
          ok = check.mapped(split_points(body.size(), c, 2), any_size(), c.pick(1, 8));
          break;
      }
    }
    return ok ? "" : check.difference();
  }

  bool ok = check.file() && check.pipe(pieces);
  for (size_t size : sizes)
    for (const std::vector<size_t>& p : {std::vector<size_t>{}, {1}, pieces})
      ok = ok && check.stream(p, size);
  for (size_t window : {smallest_buffer, default_window})
    for (const std::vector<size_t>& splits : every_split(body.size()))
      ok = ok && check.parts(splits, window, false);
  for (size_t i = 0; i < 4; ++i) {
    std::vector<size_t> splits = split_points(body.size(), c);
    ok = ok && check.parts(splits, any_size(), true, c.pick(1, 8)) &&
         check.mapped(splits, any_size(), c.pick(1, 8));
  }
  for (size_t fail_at : {size_t{0}, body.size() / 2, body.size()})
    ok = ok && check.failing(pieces, fail_at, smallest_buffer);
  for (size_t made_for : {body.size(), size_t{0}, body.size() / 2, c.pick(0, body.size())})
    ok = ok && check.table(made_for);
  for (size_t keep : {size_t{1}, size_t{2}, size_t{9}, c.pick(1, 100)}) ok = ok && check.best(keep);
  for (size_t after : {size_t{0}, size_t{1}, kept.want.wp.size() / 2, kept.want.wp.size()})
    if (after <= kept.want.wp.size())
      for (bool threads : {false, true})
        ok = ok && check.bounded(split_points(body.size(), c), c.pick(1, 9), after, threads);
  return ok ? "" : check.difference();
}
