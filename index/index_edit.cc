#include "index/index_edit.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "index/index_lines.h"
#include "index/index_lock.h"
#include "index/owner.h"
#include "index/replaced_file.h"
#include "text/shown.h"

namespace {

// The index's bytes, mapped for as long as the object lives.
class mapped_index {
 public:
  ~mapped_index() {
    if (map_) munmap(map_, size_);
  }
  bool open(const std::string& index, std::string& why) {
    int fd = ::open(index.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      why = errno == EACCES ? "cannot read " + shown(index) + ": permission denied"
                            : "cannot read " + shown(index) + ": " + strerror(errno);
      return false;
    }
    bool ok = fstat(fd, &st_) == 0 && S_ISREG(st_.st_mode);
    if (!ok) why = shown(index) + " is not a regular file";
    size_ = ok ? st_.st_size : 0;
    if (ok && size_ > 0) {
      void* m = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
      if (m == MAP_FAILED) {
        why = "cannot read " + shown(index) + ": " + strerror(errno);
        ok = false;
      } else {
        map_ = m;
      }
    }
    close(fd);
    return ok;
  }
  std::string_view text() const {
    return map_ ? std::string_view(static_cast<const char*>(map_), size_) : std::string_view("");
  }
  const struct stat& st() const { return st_; }

 private:
  void* map_ = nullptr;
  size_t size_ = 0;
  struct stat st_ {};
};

// Appends `tail` to the index in place when it fits in the file's last page:
// one write within a page is seen by a reader whole or not at all, and a
// journal puts it on the disk whole or not at all, where a rewrite of a large
// index would cost tens of milliseconds. False, with nothing changed, where
// it cannot be done so.
bool append_in_page(const std::string& index, const struct stat& was, const std::string& tail) {
  long page = sysconf(_SC_PAGESIZE);
  if (page <= 0 || was.st_size % page + off_t(tail.size()) > page) return false;
  int fd = open(index.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && st.st_ino == was.st_ino && st.st_dev == was.st_dev &&
            st.st_size == was.st_size;
  if (ok) {
    ssize_t n = write(fd, tail.data(), tail.size());
    ok = n == ssize_t(tail.size());
    // A write cut short by a full disk leaves no part of a line behind.
    if (!ok && n > 0 && ftruncate(fd, was.st_size) != 0) {
    }
  }
  close(fd);
  return ok;
}

// Writes the index anew: its first `keep` bytes as they are, then `rest`.
bool rewrite(const std::string& index, off_t keep, std::string_view rest, std::string& why) {
  // A Ctrl-C meanwhile ends the command once the new index is in place, or
  // the old one kept, with nothing left beside it.
  ending_signals_held held;
  replaced_file out;
  if (!out.open(index)) {
    why = "cannot make a file in " + shown(folder_of(index)) + ": " + strerror(errno);
    return false;
  }
  if (!out.keep_old(keep) || !out.write(rest.data(), rest.size()) ||
      out.commit(false) == replaced_file::outcome::failed) {
    why = "cannot write beside it: " + std::string(strerror(errno));
    return false;
  }
  return true;
}

line_edit locked(const std::string& index, int wait_ms, std::string& why,
                 line_edit (*edit)(const std::string&, std::string_view, std::string&),
                 std::string_view line) {
  index_lock lock;
  switch (lock.take(index, wait_ms, why)) {
    case index_lock::state::taken:
      return edit(index, line, why);
    case index_lock::state::busy:
      return line_edit::busy;
    case index_lock::state::failed:
      break;
  }
  return line_edit::failed;
}

}  // namespace

line_edit add_line_locked(const std::string& index, std::string_view line, std::string& why) {
  mapped_index old;
  if (!old.open(index, why)) return line_edit::failed;
  std::string_view text = old.text(), part = read_part(text);
  if (!find_entry(part, line, true).empty()) return line_edit::unchanged;
  remove_dead_temps(index);
  std::string tail = appended_entry(part, line);
  // After a final Ctrl-Z the new bytes take its place, which no append can.
  if (part.size() == text.size() && append_in_page(index, old.st(), tail))
    return line_edit::changed;
  return rewrite(index, part.size(), tail, why) ? line_edit::changed : line_edit::failed;
}

line_edit remove_line_locked(const std::string& index, std::string_view line, std::string& why) {
  mapped_index old;
  if (!old.open(index, why)) return line_edit::failed;
  std::string_view text = old.text(), part = read_part(text);
  std::vector<entry_span> spans = find_entry(part, line);
  if (spans.empty()) return line_edit::unchanged;
  remove_dead_temps(index);
  // What lies before the first entry stays as it is, without a copy here.
  const size_t first = spans.front().at;
  std::string rest = without_entries(text, spans, first);
  return rewrite(index, first, rest, why) ? line_edit::changed : line_edit::failed;
}

line_edit add_line(const std::string& index, std::string_view line, int wait_ms, std::string& why) {
  return locked(index, wait_ms, why, add_line_locked, line);
}

line_edit remove_line(const std::string& index, std::string_view line, int wait_ms,
                      std::string& why) {
  return locked(index, wait_ms, why, remove_line_locked, line);
}

line_edit forget_line(const std::string& index, std::string_view line, std::string& why) {
  return remove_line(index, line, forget_wait_ms, why);
}
