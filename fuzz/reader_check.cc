#include "fuzz/reader_check.h"

#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

#include "fuzz/reader_reference.h"
#include "lookup/index_reader.h"
#include "lookup/match.h"
#include "lookup/ranked_list.h"

namespace {

constexpr size_t smallest_buffer = max_path + 2;

// Deterministic choices for an input, so that every run of it, and the
// replay of a crash, reads the body in the same way.
class choices {
 public:
  explicit choices(std::string_view input) {
    for (unsigned char c : input) state_ = (state_ ^ c) * 0x100000001b3;  // FNV-1a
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
  uint64_t state_ = 0xcbf29ce484222325;
};

// Sizes of the pieces a pipe hands the reader: mostly a few bytes or up to
// a buffer's worth, so that reads end anywhere in a line. None is larger
// than PIPE_BUF, so each piece arrives whole.
std::vector<size_t> piece_sizes(size_t total, choices& c) {
  std::vector<size_t> sizes;
  for (size_t sum = 0; sum < total;) {
    size_t limit = c.pick(0, 3) == 0 ? 16 : c.pick(0, 1) ? smallest_buffer : 4096;
    size_t n = std::min(c.pick(1, limit), total - sum);
    sizes.push_back(n);
    sum += n;
  }
  return sizes;
}

candidate_list candidates_of(const ranked_list& list) {
  candidate_list out;
  for (int i = 0; i < list.paths() && list.wp()[i].weight < no_match; ++i)
    out.emplace_back(list.wp()[i].path, list.wp()[i].weight);
  return out;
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

std::string show(const candidate_list& list, size_t i) {
  if (i >= list.size()) return "nothing";
  return show(list[i].first) + " weight " + std::to_string(list[i].second);
}

std::string difference(const candidate_list& want, const candidate_list& got) {
  for (size_t i = 0; i < want.size() || i < got.size(); ++i)
    if (i >= want.size() || i >= got.size() || want[i] != got[i])
      return "candidate " + std::to_string(i) + " of " + std::to_string(want.size()) +
             ": expected " + show(want, i) + ", got " + show(got, i) + " (" +
             std::to_string(got.size()) + " in all)";
  return "";
}

// Reads `body` from a pipe that holds only one piece at a time: each piece
// is written when the reader has taken all of the one before, so every read
// ends at a piece's end or at the read buffer's end. Takes over both ends of
// the pipe `fds` and closes them. Returns 0, or the error that broke the
// pipe and with it the reading.
int read_from_pipe(const int fds[2], std::string_view body, const std::vector<size_t>& pieces,
                   const char* key, ranked_list& list, size_t buffer_size, read_status& status) {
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
  status = read_index_fd(fds[0], key, list, buffer_size);
  // The reader only stops early on running out of memory; the writer must
  // not wait for it then.
  done = true;
  writer.join();
  close(fds[0]);
  return error;
}

std::string check_one(const candidate_list& want, read_status status, const ranked_list& list,
                      const std::string& how) {
  if (status != read_status::ok) return how + ": the reader failed";
  std::string diff = difference(want, candidates_of(list));
  return diff.empty() ? diff : how + ": " + diff;
}

}  // namespace

std::string check_reader(std::string_view input, ways how) {
  std::string dir;
  std::string_view body = input;
  if (size_t nul = input.find('\0'); nul != input.npos) {
    dir = input.substr(0, nul);
    body = input.substr(nul + 1);
  }
  const candidate_list want = reference_candidates(body, dir.c_str());

  std::vector<char> key(dir.size() + 1);
  schnipp(key.data(), dir.c_str());
  choices c(input);
  // A buffer of whole pieces fills up exactly at a piece's end, where a CR
  // may still be waiting for its LF.
  const size_t sizes[] = {smallest_buffer,
                          smallest_buffer + 1,
                          4096,
                          2 * max_path,
                          2 * max_path + 3,
                          default_read_buffer,
                          c.pick(smallest_buffer, smallest_buffer + body.size())};
  constexpr size_t last = std::size(sizes) - 1;
  std::vector<size_t> file_sizes(std::begin(sizes), std::end(sizes));
  std::vector<size_t> pipe_sizes = {smallest_buffer, sizes[last]};
  if (how == ways::sample) {
    file_sizes = {smallest_buffer, sizes[c.pick(1, last)]};
    pipe_sizes = {pipe_sizes[c.pick(0, 1)]};
  }

  int fd = memfd_create("index", MFD_CLOEXEC);
  if (fd < 0) return "no memory file: " + std::string(strerror(errno));
  for (size_t at = 0; at < body.size();) {
    ssize_t n = write(fd, body.data() + at, body.size() - at);
    if (n <= 0) {
      close(fd);
      return "memory file not written: " + std::string(strerror(errno));
    }
    at += n;
  }
  std::string diff;
  for (size_t size : file_sizes) {
    lseek(fd, 0, SEEK_SET);
    ranked_list list;
    read_status status = read_index_fd(fd, key.data(), list, size);
    diff = check_one(want, status, list, "file, buffer " + std::to_string(size));
    if (!diff.empty()) break;
  }
  close(fd);
  if (!diff.empty()) return diff;

  const std::vector<size_t> pieces = piece_sizes(body.size(), c);
  for (size_t size : pipe_sizes) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe: " + std::string(strerror(errno));
    ranked_list list;
    read_status status;
    if (int error = read_from_pipe(fds, body, pieces, key.data(), list, size, status))
      return "pipe not written: " + std::string(strerror(error));
    diff = check_one(
        want, status, list,
        "pipe in " + std::to_string(pieces.size()) + " pieces, buffer " + std::to_string(size));
    if (!diff.empty()) return diff;
  }
  return "";
}
