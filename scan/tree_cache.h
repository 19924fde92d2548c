// The scan's record of the directories it read, kept beside the index so that
// the next scan reads again only those that changed: for each directory its
// stamp and the names of its subdirectories, in the order of the walk. Only
// the scanner reads it; the index never depends on it.
//
// A stamp is trusted only when it is older than the cache's trust line: the
// moment its scan started, less the coarsest time stamp of a disk
// filesystem, which is also the file's modification time. A directory changed
// after its scan read it then always shows another time, even when the change
// fell within the same tick as the reading.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scan/dir_read.h"

// The cache file of the index `index`.
std::string tree_cache_path(const std::string& index);

// The trust line of a scan that starts at `start_sec` (seconds since the
// epoch): two seconds back, on an even second, which a FAT time stamp can
// hold too.
int64_t trust_line_of(int64_t start_sec);

// Who read the directories: another user, or the same one with other
// groups, may not be allowed to read the same ones.
struct reader_id {
  uint32_t uid = 0;
  uint64_t groups = 0;
  static reader_id of_process();
};

// A 64-bit checksum fed in pieces of any size.
class checksum {
 public:
  void add(const char* p, size_t n);
  uint64_t value() const;

 private:
  void block(const char* p);
  uint64_t lane_[4] = {0x9e3779b97f4a7c15, 0xc2b2ae3d27d4eb4f, 0x165667b19e3779f9,
                       0x27d4eb2f165667c5};
  char carry_[32];
  size_t carried_ = 0;
  uint64_t total_ = 0;
};

// Writes a cache in the order of the walk: for each root, begin_root, then
// the records of its tree (each directory's record before those of its
// subdirectories), then end_root; finish at the end.
class tree_cache_writer {
 public:
  tree_cache_writer(int64_t trust_line, reader_id who);

  // The bytes that open the file; they hold the trust line, so they differ
  // from one scan to the next when nothing else does.
  const std::string& header() const { return header_; }

  void begin_root(std::string_view path, dev_t dev);
  // A directory the walk entered, with `kids` subdirectories to follow by
  // kid(): each that has a record of its own further on (`has_record`, every
  // one that the walk looks at) is followed by it, in their order.
  void entered(const stamp& st, uint32_t kids);
  void kid(std::string_view name, bool has_record);
  // The same for kids already in their written form (cache_record's).
  void kids(const char* bytes, size_t n);
  // A whole record already in its written form: a cache_record's raw bytes.
  void record(const char* bytes, size_t n);
  // A directory written but not entered, or met and skipped.
  void not_entered();
  void end_root();
  void finish();

  // The bytes made so far and not yet taken, to be appended to the file
  // after the header; clear_pending() then drops them.
  const std::string& pending();
  void clear_pending();

 private:
  void put_varint(uint64_t v);
  void put_signed(int64_t v);

  struct root {
    std::string path;
    uint64_t dev, off, len;
  };
  std::string header_;
  std::string out_;
  size_t summed_ = 0;  // bytes of out_ already in sum_
  checksum sum_;
  uint64_t off_;  // offset in the file of the start of out_
  std::vector<root> roots_;
};

// A cache found whole: the right kind and version, read by this user with
// these groups, its modification time its trust line, and its checksum
// right. Anything else is no cache, and the scan reads every directory.
class tree_cache_reader {
 public:
  tree_cache_reader() = default;
  tree_cache_reader(const tree_cache_reader&) = delete;
  tree_cache_reader& operator=(const tree_cache_reader&) = delete;
  ~tree_cache_reader();

  // Opens the cache at `path`, checks it whole, and returns whether it can
  // be used by a scan starting at `now_sec` as `who`.
  bool open(const std::string& path, reader_id who, int64_t now_sec);

  int64_t trust_line() const { return trust_line_; }
  int fd() const { return fd_; }

  // The byte range of the records of the root `path` on `dev`; false when
  // the cache holds none.
  bool find(std::string_view path, dev_t dev, uint64_t& off, uint64_t& len) const;

 private:
  struct root {
    std::string path;
    uint64_t dev, off, len;
  };
  int fd_ = -1;
  int64_t trust_line_ = 0;
  std::vector<root> roots_;
};

// One record as read back.
struct cache_record {
  bool entered = false;
  stamp st;
  uint32_t kids = 0;
  // The record as written, which a rescan writes again as it stands where
  // nothing changed. Its kids begin at `kids_at`: each as its length byte, a
  // byte that is 1 when its record follows, and its name.
  std::string raw;
  size_t kids_at = 0;
};

// Reads the records of one root in order, from a cache already checked.
class record_reader {
 public:
  record_reader(int fd, uint64_t off, uint64_t len) : fd_(fd), at_(off), end_(off + len) {}

  // Reads the next record into `r`. False at the end of the range, and when
  // the record is not as the writer makes them (names out of order, for
  // one): broken() then tells so, and nothing more is read.
  bool next(cache_record& r);
  bool broken() const { return broken_; }

 private:
  bool fill(size_t want);
  bool get_varint(uint64_t& v);
  bool fail();

  int fd_;
  uint64_t at_, end_;  // the file's bytes not yet in buf_
  std::string buf_;
  size_t pos_ = 0;
  size_t rec_ = 0;  // where the record at hand begins in buf_
  bool broken_ = false;
};
