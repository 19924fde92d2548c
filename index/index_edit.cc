#include "index/index_edit.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "index/index_lines.h"
#include "index/index_lock.h"
#include "index/owner.h"
#include "index/replaced_file.h"
#include "names/name_table.h"
#include "names/table_query.h"
#include "names/table_writer.h"
#include "text/shown.h"

namespace {

// The lines after the table of names, which every lookup reads as they
// stand, are made part of it again once they come to this many bytes.
constexpr uint64_t longest_table_tail = 256 << 10;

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
// it cannot be done so; else `now` is the index's state after the append.
bool append_in_page(const std::string& index, const struct stat& was, const std::string& tail,
                    struct stat& now) {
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
  ok = ok && fstat(fd, &now) == 0;
  close(fd);
  return ok;
}

// Writes the index anew: its first `keep` bytes as they are, then `rest`;
// `now` is the new index's state once it is in place.
bool rewrite(const std::string& index, off_t keep, std::string_view rest, struct stat& now,
             std::string& why) {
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
  // Renamed, the file's change time moved: its state is taken in place.
  if (fstat(out.committed_fd(), &now) != 0) now = {};
  return true;
}

// The table of names made true for the index again after a change that
// left the index's first `kept` bytes as they were (`was` and `now` its
// states around the change): by its header where that can be done, else,
// unless `quick`, made anew, as it is when the lines after its end have
// grown long. A quick writer leaves the rest to the next writer; a table
// that does not match is never used meanwhile. A missing table stays
// missing: the scan makes it.
void keep_table(const std::string& index, const struct stat& was, const struct stat& now,
                off_t kept, bool quick) {
  uint64_t tail = 0;
  switch (table_after_change(index, was, now, kept, &tail)) {
    case table_change::kept:
      if (quick || tail <= longest_table_tail) return;
      break;
    case table_change::none:
      return;
    case table_change::stale:
      if (quick) return;
      break;
  }
  // A table that cannot be made only costs the lookups their shortcut.
  write_table_for(index);
}

// What killed writers left beside the index and its table.
void remove_dead_files(const std::string& index) {
  remove_dead_temps(index);
  remove_dead_temps(name_table::path_for(index));
}

template <typename edit_fn>
line_edit locked(const std::string& index, int wait_ms, std::string& why, const edit_fn& edit) {
  index_lock lock;
  switch (lock.take(index, wait_ms, why)) {
    case index_lock::state::taken:
      return edit();
    case index_lock::state::busy:
      return line_edit::busy;
    case index_lock::state::failed:
      break;
  }
  return line_edit::failed;
}

}  // namespace

line_edit add_line_locked(const std::string& index, std::string_view line, std::string& why,
                          bool quick) {
  mapped_index old;
  if (!old.open(index, why)) return line_edit::failed;
  std::string_view text = old.text(), part = read_part(text);
  // The table of names knows without a pass over the whole index.
  std::optional<bool> held;
  try {
    held = table_holds_entry(index.c_str(), line);
  } catch (const std::bad_alloc&) {
  }
  if (held ? *held : !find_entry(part, line, true).empty()) return line_edit::unchanged;
  remove_dead_files(index);
  std::string tail = appended_entry(part, line);
  struct stat now;
  // After a final Ctrl-Z the new bytes take its place, which no append can.
  if (!(part.size() == text.size() && append_in_page(index, old.st(), tail, now)) &&
      !rewrite(index, part.size(), tail, now, why))
    return line_edit::failed;
  keep_table(index, old.st(), now, part.size(), quick);
  return line_edit::changed;
}

line_edit remove_line_locked(const std::string& index, std::string_view line, std::string& why) {
  mapped_index old;
  if (!old.open(index, why)) return line_edit::failed;
  std::string_view text = old.text(), part = read_part(text);
  std::vector<entry_span> spans = find_entry(part, line);
  if (spans.empty()) return line_edit::unchanged;
  remove_dead_files(index);
  // What lies before the first entry stays as it is, without a copy here.
  const size_t first = spans.front().at;
  std::string rest = without_entries(text, spans, first);
  struct stat now;
  if (!rewrite(index, first, rest, now, why)) return line_edit::failed;
  keep_table(index, old.st(), now, first, false);
  return line_edit::changed;
}

line_edit add_line(const std::string& index, std::string_view line, int wait_ms, std::string& why) {
  return locked(index, wait_ms, why, [&] { return add_line_locked(index, line, why, false); });
}

line_edit remove_line(const std::string& index, std::string_view line, int wait_ms,
                      std::string& why) {
  return locked(index, wait_ms, why, [&] { return remove_line_locked(index, line, why); });
}

line_edit forget_line(const std::string& index, std::string_view line, std::string& why) {
  return remove_line(index, line, forget_wait_ms, why);
}
