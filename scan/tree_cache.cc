#include "scan/tree_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// The file: the header, the records of each root one after the other, the
// table of roots, and the footer, all in the machine's byte order (a cache
// moved to another machine is foreign there anyway).
constexpr char head_magic[8] = {'z', 'f', 'n', 't', 'r', 'e', 'e', '\n'};
constexpr char foot_magic[8] = {'z', 'f', 'n', 't', 'e', 'n', 'd', '\n'};
constexpr uint32_t version = 3;
constexpr size_t head_size = 40;  // magic, version, uid, groups, trust line, 0
constexpr size_t foot_size = 48;  // table offset and size, roots, checksum, file size, magic

// The coarsest time stamp of a disk filesystem (FAT's two seconds).
constexpr int64_t coarsest_stamp_sec = 2;

constexpr uint64_t p1 = 0x9e3779b185ebca87, p2 = 0xc2b2ae3d27d4eb4f;

uint64_t rotl(uint64_t v, int r) {
  return (v << r) | (v >> (64 - r));
}

uint64_t load64(const char* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

template <class T>
void append(std::string& s, T v) {
  s.append(reinterpret_cast<const char*>(&v), sizeof v);
}

template <class T>
T take(const char*& p) {
  T v;
  memcpy(&v, p, sizeof v);
  p += sizeof v;
  return v;
}

bool read_at(int fd, char* p, size_t n, uint64_t at) {
  while (n > 0) {
    ssize_t k = pread(fd, p, n, off_t(at));
    if (k <= 0) return false;
    p += k;
    n -= k;
    at += k;
  }
  return true;
}

}  // namespace

std::string tree_cache_path(const std::string& index) {
  return index + ".tree";
}

int64_t trust_line_of(int64_t start_sec) {
  return (start_sec & ~int64_t(1)) - coarsest_stamp_sec;
}

reader_id reader_id::of_process() {
  reader_id id;
  id.uid = geteuid();
  gid_t groups[256];
  int n = getgroups(256, groups);
  std::vector<gid_t> g(groups, groups + std::max(n, 0));
  g.push_back(getegid());
  std::sort(g.begin(), g.end());
  checksum sum;
  sum.add(reinterpret_cast<const char*>(g.data()), g.size() * sizeof(gid_t));
  id.groups = sum.value();
  return id;
}

void checksum::block(const char* p) {
  for (int i = 0; i < 4; ++i) lane_[i] = rotl(lane_[i] ^ (load64(p + 8 * i) * p1), 31) * p2;
}

void checksum::add(const char* p, size_t n) {
  total_ += n;
  if (carried_) {
    size_t k = std::min(n, sizeof carry_ - carried_);
    memcpy(carry_ + carried_, p, k);
    carried_ += k;
    p += k;
    n -= k;
    if (carried_ < sizeof carry_) return;
    block(carry_);
    carried_ = 0;
  }
  for (; n >= 32; p += 32, n -= 32) block(p);
  memcpy(carry_, p, n);
  carried_ = n;
}

uint64_t checksum::value() const {
  uint64_t h = total_ * p1;
  for (int i = 0; i < 4; ++i) h = rotl(h ^ lane_[i], 27) * p2 + p1;
  for (size_t i = 0; i < carried_; ++i) h = (h ^ (unsigned char)carry_[i]) * p1;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccd;
  h ^= h >> 33;
  return h;
}

tree_cache_writer::tree_cache_writer(int64_t trust_line, reader_id who) : off_(head_size) {
  header_.append(head_magic, 8);
  append(header_, version);
  append(header_, who.uid);
  append(header_, who.groups);
  append(header_, trust_line);
  append(header_, uint64_t(0));
}

void tree_cache_writer::put_varint(uint64_t v) {
  char b[10];
  int n = 0;
  for (; v >= 0x80; v >>= 7) b[n++] = char(v | 0x80);
  b[n++] = char(v);
  out_.append(b, n);
}

void tree_cache_writer::put_signed(int64_t v) {
  put_varint((uint64_t(v) << 1) ^ uint64_t(v >> 63));
}

const std::string& tree_cache_writer::pending() {
  sum_.add(out_.data() + summed_, out_.size() - summed_);
  summed_ = out_.size();
  return out_;
}

void tree_cache_writer::clear_pending() {
  pending();
  off_ += out_.size();
  out_.clear();
  summed_ = 0;
}

void tree_cache_writer::begin_root(std::string_view path, dev_t dev) {
  roots_.push_back({std::string(path), uint64_t(dev), off_ + out_.size(), 0});
}

// Each record stands alone, with nothing in it taken relative to another, so
// that a rescan writes the record of a directory that did not change as it
// read it.
void tree_cache_writer::entered(const stamp& st, uint32_t kids) {
  out_ += char(1);
  put_varint(st.ino);
  put_signed(st.mtime);
  put_signed(st.ctime - st.mtime);
  put_varint(kids);
}

void tree_cache_writer::record(const char* bytes, size_t n) {
  out_.append(bytes, n);
}

void tree_cache_writer::kid(std::string_view name, bool has_record) {
  char head[2] = {char(name.size()), char(has_record)};
  out_.append(head, 2);
  out_.append(name);
}

void tree_cache_writer::kids(const char* bytes, size_t n) {
  out_.append(bytes, n);
}

void tree_cache_writer::not_entered() {
  out_ += char(0);
}

void tree_cache_writer::end_root() {
  roots_.back().len = off_ + out_.size() - roots_.back().off;
}

void tree_cache_writer::finish() {
  uint64_t table_off = off_ + out_.size();
  for (const root& r : roots_) {
    append(out_, uint32_t(r.path.size()));
    out_ += r.path;
    append(out_, r.dev);
    append(out_, r.off);
    append(out_, r.len);
  }
  uint64_t table_len = off_ + out_.size() - table_off;
  pending();
  uint64_t size = off_ + out_.size() + foot_size;
  append(out_, table_off);
  append(out_, table_len);
  append(out_, uint64_t(roots_.size()));
  append(out_, sum_.value());
  append(out_, size);
  out_.append(foot_magic, 8);
  // The footer holds the checksum and is not part of it.
  summed_ = out_.size();
}

tree_cache_reader::~tree_cache_reader() {
  if (fd_ >= 0) close(fd_);
}

bool tree_cache_reader::open(const std::string& path, reader_id who, int64_t now_sec) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  fd_ = fd;
  struct stat st;
  char head[head_size], foot[foot_size];
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) < head_size + foot_size ||
      !read_at(fd, head, head_size, 0) || !read_at(fd, foot, foot_size, st.st_size - foot_size))
    return false;
  const char* p = head + 8;
  uint32_t v = take<uint32_t>(p), uid = take<uint32_t>(p);
  uint64_t groups = take<uint64_t>(p);
  trust_line_ = take<int64_t>(p);
  // A time stamp moved by hand, or a clock set back, makes the trust line a
  // lie.
  if (memcmp(head, head_magic, 8) != 0 || v != version || uid != who.uid || groups != who.groups ||
      st.st_mtim.tv_sec != trust_line_ || st.st_mtim.tv_nsec != 0 || now_sec < trust_line_)
    return false;
  p = foot;
  uint64_t table_off = take<uint64_t>(p), table_len = take<uint64_t>(p);
  uint64_t nroots = take<uint64_t>(p), sum = take<uint64_t>(p), size = take<uint64_t>(p);
  uint64_t body_end = size - foot_size;
  if (memcmp(p, foot_magic, 8) != 0 || size != uint64_t(st.st_size) || table_off < head_size ||
      table_off > body_end || table_len != body_end - table_off)
    return false;

  checksum check;
  std::string buf(std::min<uint64_t>(body_end - head_size, 1 << 20), '\0');
  for (uint64_t at = head_size; at < body_end;) {
    size_t n = std::min<uint64_t>(buf.size(), body_end - at);
    if (!read_at(fd, buf.data(), n, at)) return false;
    check.add(buf.data(), n);
    at += n;
  }
  if (check.value() != sum) return false;

  std::string table(table_len, '\0');
  if (!read_at(fd, table.data(), table_len, table_off)) return false;
  p = table.data();
  const char* end = p + table.size();
  for (uint64_t i = 0; i < nroots; ++i) {
    if (end - p < 4) return false;
    uint32_t n = take<uint32_t>(p);
    if (uint64_t(end - p) < n + 24u) return false;
    root r{std::string(p, n), 0, 0, 0};
    p += n;
    r.dev = take<uint64_t>(p);
    r.off = take<uint64_t>(p);
    r.len = take<uint64_t>(p);
    if (r.off < head_size || r.off > table_off || r.len > table_off - r.off) return false;
    roots_.push_back(std::move(r));
  }
  return p == end;
}

bool tree_cache_reader::find(std::string_view path, dev_t dev, uint64_t& off, uint64_t& len) const {
  for (const root& r : roots_) {
    if (r.path != path || r.dev != uint64_t(dev)) continue;
    off = r.off;
    len = r.len;
    return true;
  }
  return false;
}

bool record_reader::fail() {
  broken_ = true;
  return false;
}

bool record_reader::fill(size_t want) {
  if (buf_.size() - pos_ >= want) return true;
  // What the record at hand has read so far stays: it is handed on whole.
  buf_.erase(0, rec_);
  pos_ -= rec_;
  rec_ = 0;
  size_t more =
      std::min<uint64_t>(std::max<size_t>(want - (buf_.size() - pos_), 256 * 1024), end_ - at_);
  size_t had = buf_.size();
  buf_.resize(had + more);
  if (!read_at(fd_, buf_.data() + had, more, at_)) {
    buf_.resize(had);
    return false;
  }
  at_ += more;
  return buf_.size() - pos_ >= want;
}

bool record_reader::get_varint(uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (pos_ == buf_.size() && !fill(1)) return false;
    unsigned char c = buf_[pos_++];
    v |= uint64_t(c & 0x7f) << shift;
    if (!(c & 0x80)) return true;
  }
  return false;
}

bool record_reader::next(cache_record& r) {
  if (broken_ || (pos_ == buf_.size() && at_ == end_)) return false;
  // A record's head and each kid fit in these many bytes; they are brought
  // in once, and parsed without a check at every byte.
  constexpr size_t head_most = 1 + 4 * 10, kid_most = 2 + 255;
  auto left = [&] { return buf_.size() - pos_ + (end_ - at_); };
  rec_ = pos_;
  if (!fill(std::min<uint64_t>(head_most, left()))) return fail();
  char kind = buf_[pos_++];
  r.kids = 0;
  r.entered = kind == 1;
  if (kind != 0 && kind != 1) return fail();
  if (kind == 1) {
    uint64_t ino, mt, ct, kids;
    if (!get_varint(ino) || !get_varint(mt) || !get_varint(ct) || !get_varint(kids)) return fail();
    auto unzig = [](uint64_t v) { return int64_t(v >> 1) ^ -int64_t(v & 1); };
    r.st.ino = ino;
    r.st.mtime = unzig(mt);
    r.st.ctime = r.st.mtime + unzig(ct);
    // Every name takes three bytes at least: a count beyond the range is
    // damage.
    if (kids > left() / 3) return fail();
    r.kids = uint32_t(kids);
  }
  size_t kids_at = pos_ - rec_;
  size_t prev_at = 0, prev_len = 0;  // the kid before, from the record's start
  for (uint32_t i = 0; i < r.kids; ++i) {
    if (!fill(std::min<uint64_t>(kid_most, left()))) return fail();
    if (buf_.size() - pos_ < 2) return fail();
    size_t len = (unsigned char)buf_[pos_];
    char flag = buf_[pos_ + 1];
    if (len == 0 || (flag & ~1) || buf_.size() - pos_ - 2 < len) return fail();
    const char* name = buf_.data() + pos_ + 2;
    if (memchr(name, '/', len) || memchr(name, '\0', len)) return fail();
    // Sorted and each once, as the walk lists them. The kid before is still
    // in the buffer, as the record's bytes stay.
    if (i > 0 &&
        !(std::string_view(buf_.data() + rec_ + prev_at, prev_len) < std::string_view(name, len)))
      return fail();
    pos_ += 2 + len;
    prev_at = pos_ - len - rec_;
    prev_len = len;
  }
  r.raw.assign(buf_.data() + rec_, pos_ - rec_);
  r.kids_at = kids_at;
  return true;
}
