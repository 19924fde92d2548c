// Reading one directory for the walk: what the scan does with a directory it
// has met, and the names of its subdirectories.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What tells a rescan that a directory may have changed: a new entry, a
// removed or renamed one, or a change of mode or owner moves one of the
// times; another directory in its place has another inode.
struct stamp {
  uint64_t ino = 0;
  int64_t mtime = 0;  // nanoseconds since the epoch
  int64_t ctime = 0;
  bool operator==(const stamp&) const = default;
};

stamp stamp_of(const struct stat& st);

// What the walk does with a directory it has met.
enum class visit : uint8_t {
  skip,   // no line: gone since it was listed, no longer a directory, or a root of its own
  line,   // a line, but not entered: unreadable, or on another filesystem
  enter,  // a line, and its subdirectories are walked
};

// The names of a directory's subdirectories, in byte order.
class name_list {
 public:
  size_t size() const { return names_.size(); }
  std::string_view operator[](size_t i) const {
    return {bytes_.data() + names_[i].at, names_[i].len};
  }
  // Adds `name`, at most 255 bytes long as every name is.
  void add(std::string_view name);
  void sort();
  void clear();

 private:
  struct name {
    uint32_t at;
    uint8_t len;
  };
  std::string bytes_;
  std::vector<name> names_;
};

// The devices and inodes of the roots of a scan: a root met inside another
// root is left to its own walk.
struct root_set {
  std::vector<std::pair<dev_t, ino_t>> ids;
  bool has(dev_t dev, ino_t ino) const;
};

// Opens the directory at the absolute `path` as the walk meets it: `enter`,
// with `fd` open on it and its status in `st`, when it can be opened, is not
// one of `roots` and lies on `walk_dev` (a root, `is_root`, wherever it
// lies); else what the walk does with it instead, and nothing left open.
visit open_dir(const char* path, dev_t walk_dev, const root_set& roots, bool is_root, int& fd,
               struct stat& st);

// Reads the directory at the absolute `path` as the walk does: `enter` when
// it can be opened, is not one of `roots` and lies on `walk_dev`, with its
// stamp (taken before its entries, so that a change while they are read
// shows as a change next time) and its subdirectories in `subs`. A root
// (`is_root`) is entered wherever it lies. `buf` of `buf_size` bytes holds
// the entries as they are read. A listing that an error cut short has an
// empty stamp, which matches no directory.
visit read_dir(const char* path, dev_t walk_dev, const root_set& roots, bool is_root, stamp& st,
               name_list& subs, char* buf, size_t buf_size);
