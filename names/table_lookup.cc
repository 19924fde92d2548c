#include "names/table_lookup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lookup/file_state.h"
#include "lookup/index_reader.h"
#include "lookup/index_source.h"
#include "lookup/key_finder.h"
#include "lookup/match.h"
#include "lookup/ranked_list.h"
#include "lookup/side_by_side.h"
#include "names/name_table.h"

namespace {

// A list read whole and sorted, handed out as pages.
class list_pages : public candidate_pages {
 public:
  explicit list_pages(ranked_list list) : list_(std::move(list)) {}
  int count_upto(int most) override { return std::min(most, list_.paths()); }
  const wgtpth* page(int first, int) override { return list_.wp() + first; }

 private:
  ranked_list list_;
};

// Past this many candidates made one by one, each read from the index where
// it lies, reading the index whole costs less.
constexpr int most_made = 20000;

// The candidates of the table, in the order of their weights and, within a
// weight, of their ranks (the byte order of their paths), merged with the
// candidates of the lines after the table's end, which are read as they
// stand; every page is made when it is first asked for.
class table_pages : public candidate_pages {
 public:
  table_pages(int fd, const struct stat& st, std::unique_ptr<name_table> table)
      : fd_(fd), st_(st), table_(std::move(table)) {}
  ~table_pages() override { close(fd_); }

  // Weighs the names and reads the lines after the table. Returns nothing
  // when the table proves damaged (the index is then to be read whole),
  // else ok, read_error or out_of_memory.
  std::optional<read_status> prepare(const char* search);

  int count_upto(int most) override { return std::min<size_t>(most, count_); }
  const wgtpth* page(int first, int n) override;
  int paths() const { return static_cast<int>(count_); }

  // Whether the table was found damaged, and its pages are those of the
  // index read whole.
  bool left_the_table() const { return whole_ != nullptr; }

 private:
  struct cursor {
    const uint32_t* at;
    const uint32_t* end;
    bool operator>(const cursor& o) const { return *at > *o.at; }
  };
  // The next candidate of the table, without taking it; false when there
  // is none left (or the table is damaged: damaged_ says).
  bool peek(int32_t& weight, std::string_view& path);
  void take();
  bool start_level();
  bool intact() const { return !table_->damaged() && !unreadable_; }
  // Reads bytes [at, at + n) of the index; false, and the index taken as
  // changed, when it does not hold them.
  bool read_at(uint64_t at, size_t n, std::string& out);

  int fd_;
  struct stat st_;
  std::unique_ptr<name_table> table_;
  std::string head_;  // the path of the table's next candidate
  uint32_t head_rank_ = 0;
  bool have_head_ = false;
  bool unreadable_ = false;  // the index did not hold what the table says
  ranked_list tail_;         // the candidates after the table's end, sorted
  int tail_next_ = 0;
  // The candidate names by weight: names_ holds them, level_at_ where each
  // weight's begin.
  std::vector<uint32_t> names_;
  std::vector<uint32_t> level_at_;
  int32_t level_ = -1;
  std::vector<cursor> heap_;  // the current weight's lists, the least rank on top
  size_t count_ = 0;
  ranked_list made_;  // the candidates handed out so far, in order
  bool failed_ = false;
  std::string search_;
  std::unique_ptr<ranked_list> whole_;  // the index read whole, once the table failed
};

std::optional<read_status> table_pages::prepare(const char* search) {
  search_ = search;
  // The paths are read where they lie, not mapped: a page of the file
  // cache maps in large folios, and a few hundred candidates spread over
  // the index would keep a good part of it resident.
  const uint64_t covered = table_->covered();
  std::string last;
  // The table ends where a line does, or it is not this index's.
  if (covered && (!read_at(covered - 1, 1, last) || last != "\n")) return std::nullopt;
  if (lseek(fd_, covered, SEEK_SET) != static_cast<off_t>(covered)) return read_status::read_error;
  fd_source in(fd_);
  read_status status = read_index_from(in, search, tail_);
  if (status != read_status::ok) return status;
  if (in.bytes_read() != st_.st_size - covered) return read_status::read_error;

  // Each share checks what it reads of the three sections, side by side.
  table_->map_in(name_bytes, list_at);
  const std::string_view names = table_->unchecked(name_bytes);
  const std::string_view at_bytes = table_->unchecked(name_at);
  const std::string_view lists = table_->unchecked(list_at);
  const auto* at = reinterpret_cast<const uint32_t*>(at_bytes.data());
  const auto* list = reinterpret_cast<const uint32_t*>(lists.data());
  const size_t n = table_->names();
  const key_finder key(search);
  // The names in shares of about the same bytes, weighed side by side where
  // there are many: each share its own finder, its own candidate names.
  const size_t shares = std::clamp<size_t>(names.size() / (1024 << 10), 1,
                                           std::min<size_t>(processors_allowed(), 16));
  std::vector<size_t> first(shares + 1, n);
  // Any cut will do, as each share checks what it reads before it uses it.
  first[0] = 0;
  for (size_t c = 1; c < shares; ++c) {
    const size_t cut = std::upper_bound(at, at + n, names.size() * c / shares) - at;
    first[c] = std::clamp<size_t>(cut ? cut - 1 : 0, first[c - 1], n);
  }
  struct share {
    std::vector<std::pair<int32_t, uint32_t>> weighed;
    size_t count = 0;
    bool ok = true;
  };
  std::vector<share> done(shares);
  side_by_side(shares, shares, [&](size_t c) {
    key_finder finder = key;
    share& out = done[c];
    // A name's weight, from where the key first occurs in it.
    auto weigh = [&](size_t i, size_t offset) {
      if (at[i] >= at[i + 1] || at[i + 1] > names.size() || list[i] > list[i + 1] ||
          list[i + 1] > table_->entries())
        return out.ok = false;
      int32_t w = weight_at(offset, at[i + 1] - at[i] - 1, finder.key().size());
      if (w < no_match) {
        out.weighed.emplace_back(w, static_cast<uint32_t>(i));
        out.count += list[i + 1] - list[i];
      }
      return true;
    };
    const size_t lo = first[c], hi_name = first[c + 1];
    if (lo >= hi_name) return;
    if (!table_->check_part(name_at, lo * 4, (hi_name + 1) * 4) ||
        !table_->check_part(list_at, lo * 4, (hi_name + 1) * 4) || at[lo] > at[hi_name] ||
        !table_->check_part(name_bytes, at[lo], at[hi_name])) {
      out.ok = false;
      return;
    }
    if (finder.key().empty()) {
      for (size_t i = lo; i < hi_name; ++i)
        if (!weigh(i, 0)) return;
      return;
    }
    // No name holds a line feed: a key that does matches none.
    if (finder.key().find('\n') != std::string::npos) return;
    // Only the names the key occurs in are looked at closely: the name
    // that holds each hit, found by walking on from the last (the starts
    // of the names passed over cost less than their bytes did).
    const char* base = names.data();
    const char* end = base + at[hi_name];
    size_t i = lo;
    for (const char* s = base + at[lo]; i < hi_name && (s = finder.find(s, end));) {
      const uint32_t off = static_cast<uint32_t>(s - base);
      while (i + 1 < hi_name && at[i + 1] <= off) ++i;
      // The search went on from the start of this name or before it, past
      // names that do not hold the key: this is the key's first occurrence
      // in it.
      if (!weigh(i, off - at[i])) return;
      s = base + at[i + 1];
      ++i;
    }
  });
  std::vector<std::pair<int32_t, uint32_t>> weighed;
  for (share& d : done) {
    if (!d.ok) return std::nullopt;
    weighed.insert(weighed.end(), d.weighed.begin(), d.weighed.end());
    count_ += d.count;
  }
  // By weight, counted: a weight is one of few values.
  level_at_.assign(no_match + 1, 0);
  for (const auto& [w, i] : weighed) ++level_at_[w + 1];
  for (int w = 0; w < no_match; ++w) level_at_[w + 1] += level_at_[w];
  names_.resize(weighed.size());
  std::vector<uint32_t> next(level_at_.begin(), level_at_.end() - 1);
  for (const auto& [w, i] : weighed) names_[next[w]++] = i;
  count_ += tail_.paths();
  if (!intact()) return std::nullopt;
  if (!unchanged_since(fd_, st_)) return read_status::read_error;
  return read_status::ok;
}

// Sets the heap to the lists of the next weight that has candidates.
bool table_pages::start_level() {
  heap_.clear();
  while (heap_.empty() && ++level_ < no_match) {
    for (uint32_t k = level_at_[level_]; k < level_at_[level_ + 1]; ++k) {
      cursor c;
      if (!table_->list(names_[k], c.at, c.end)) return false;
      if (c.at != c.end) heap_.push_back(c);
    }
    std::make_heap(heap_.begin(), heap_.end(), std::greater<>());
  }
  return true;
}

bool table_pages::read_at(uint64_t at, size_t n, std::string& out) {
  out.resize(n);
  ssize_t got;
  do got = pread(fd_, out.data(), n, at);
  while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(n)) unreadable_ = true;
  return !unreadable_;
}

bool table_pages::peek(int32_t& weight, std::string_view& path) {
  if (heap_.empty() && (level_ >= no_match || !start_level() || heap_.empty())) return false;
  const uint32_t rank = *heap_.front().at;
  if (!have_head_ || head_rank_ != rank) {
    table_entry e;
    if (!table_->entry(rank, e) || !read_at(e.offset, e.length, head_)) return false;
    head_rank_ = rank;
    have_head_ = true;
  }
  weight = level_;
  path = head_;
  return true;
}

void table_pages::take() {
  have_head_ = false;
  std::pop_heap(heap_.begin(), heap_.end(), std::greater<>());
  if (++heap_.back().at == heap_.back().end)
    heap_.pop_back();
  else
    std::push_heap(heap_.begin(), heap_.end(), std::greater<>());
}

const wgtpth* table_pages::page(int first, int n) {
  if (failed_) return nullptr;
  if (whole_) return whole_->wp() + first;
  try {
    while (made_.paths() < first + n && made_.paths() < most_made) {
      int32_t w = 0;
      std::string_view p;
      bool from_table = peek(w, p);
      if (!intact()) break;
      if (tail_next_ < tail_.paths()) {
        const wgtpth& t = tail_.wp()[tail_next_];
        if (!from_table || candidate_cmp(t.weight, t.path, w, p) < 0) {
          made_.add(t.path, strlen(t.path), t.weight);
          ++tail_next_;
          continue;
        }
      }
      if (!from_table) break;
      made_.add(p.data(), p.size(), w);
      take();
    }
  } catch (const std::bad_alloc&) {
    failed_ = true;
  }
  // Pages after the first are made while the chooser shows: the index must
  // still be as it was read.
  if (failed_ || unreadable_ || !unchanged_since(fd_, st_)) {
    failed_ = true;
    return nullptr;
  }
  if (made_.paths() >= first + n) return made_.wp() + first;
  // A damaged block of the table, or more candidates than pay to be made
  // one by one: the rest from the index read whole, which stands as it was.
  // The pages shown so far came from blocks that checked, and are its pages
  // too.
  try {
    whole_ = std::make_unique<ranked_list>();
  } catch (const std::bad_alloc&) {
    failed_ = true;
    return nullptr;
  }
  if (lseek(fd_, 0, SEEK_SET) != 0 ||
      read_index_fd(fd_, search_.c_str(), *whole_) != read_status::ok ||
      whole_->paths() != paths() || !unchanged_since(fd_, st_)) {
    failed_ = true;
    return nullptr;
  }
  return whole_->wp() + first;
}

read_status read_whole(int fd, const char* search, std::unique_ptr<candidate_pages>& pages) {
  ranked_list list;
  read_status status = read_index_fd(fd, search, list);
  close(fd);
  if (status != read_status::ok) return status;
  try {
    pages = std::make_unique<list_pages>(std::move(list));
  } catch (const std::bad_alloc&) {
    return read_status::out_of_memory;
  }
  return status;
}

}  // namespace

read_status look_up(const char* filename, const char* search,
                    std::unique_ptr<candidate_pages>& pages, bool* through_table) {
  if (through_table) *through_table = false;
  struct stat st;
  int fd = open_index(filename, st);
  if (fd < 0) return read_status::cannot_open;
  std::unique_ptr<name_table> table;
  if (S_ISREG(st.st_mode)) table = name_table::open(name_table::path_for(filename).c_str(), st);
  if (!table) {
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return read_whole(fd, search, pages);
  }
  // A table found damaged on the way is left for the index, read afresh
  // through a descriptor of its own.
  int again = -1;
  try {
    again = dup(fd);
    auto t = std::make_unique<table_pages>(fd, st, std::move(table));
    fd = -1;
    std::optional<read_status> status = t->prepare(search);
    // The first page now, while what it needs is at hand.
    if (status == read_status::ok && t->paths() > 0 && !t->page(0, std::min(t->paths(), 9)))
      status = read_status::read_error;
    if (status) {
      if (again >= 0) close(again);
      if (*status == read_status::ok) {
        if (through_table) *through_table = !t->left_the_table();
        pages = std::move(t);
      }
      return *status;
    }
  } catch (const std::bad_alloc&) {
    if (fd >= 0) close(fd);
    if (again >= 0) close(again);
    return read_status::out_of_memory;
  }
  if (again < 0 || lseek(again, 0, SEEK_SET) != 0) {
    if (again >= 0) close(again);
    return read_status::read_error;
  }
  return read_whole(again, search, pages);
}
