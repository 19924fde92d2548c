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

#include "lookup/best_pages.h"
#include "lookup/file_state.h"
#include "lookup/fold.h"
#include "lookup/index_reader.h"
#include "lookup/index_source.h"
#include "lookup/key_finder.h"
#include "lookup/match.h"
#include "lookup/ranked_list.h"
#include "lookup/used_first.h"
#include "names/name_search.h"
#include "names/name_table.h"

namespace {

// The chooser's first page, made at once while what it needs is at hand,
// and the one candidate after it that tells whether another page follows.
constexpr int first_page = 9;

// The candidates of the table, in the order of their weights and, within a
// weight, of their ranks (the byte order of their paths), merged with the
// candidates of the lines after the table's end, which are read as they
// stand. Only what a page needs is done for it: the names that begin with
// the key (weights 0 and 1) are found by their order, and those that hold
// it further on are weighed when the pages reach them, or when the
// candidates must be counted beyond the first ones.
class table_pages : public candidate_pages {
 public:
  table_pages(int fd, const struct stat& st, std::unique_ptr<name_table> table)
      : fd_(fd), st_(st), table_(std::move(table)) {}
  ~table_pages() override { close(fd_); }

  // Finds the names that begin with the key and reads the lines after the
  // table. Returns nothing when the table proves damaged (the index is then
  // to be read whole), else ok, read_error or out_of_memory.
  std::optional<read_status> prepare(const char* search);

  // Shows `used` every candidate that may have a use: those of the lines
  // after the table, and each recorded directory that the key matches,
  // which the pages look up with held() when they reach it.
  void meet_used(used_candidates& used);
  // How many of the table's entries are `path`; -1 when the table proves
  // damaged or the index does not hold what it says, or has changed.
  int held(std::string_view path);

  int count_upto(int most) override;
  const wgtpth* page(int first, int n) override;

  // Whether the table was found damaged, and its pages are those of the
  // index read whole.
  bool left_the_table() const { return whole_ != nullptr; }

 private:
  struct cursor {
    const uint32_t* at;
    const uint32_t* end;
    bool operator>(const cursor& o) const { return *at > *o.at; }
  };
  // The names of weight 2 and more, weighed once; false when the table
  // proves damaged.
  bool weigh_far();
  // Makes candidates until `want` are made or there are no more; false
  // when the table or the index did not hold what was read of them.
  bool make(int want);
  // The next candidate of the table, without taking it; false when there
  // is none left (or the table is damaged: intact() says).
  bool peek(int32_t& weight, std::string_view& path);
  void take();
  bool start_level();
  bool intact() const { return !table_->damaged() && !unreadable_; }

  // Reads bytes [at, at + n) of the index; false, and the index taken as
  // changed, when it does not hold them.
  bool read_at(uint64_t at, size_t n, std::string& out);
  // The pages from the index read whole, once the table failed, or where
  // there are more candidates than pay to be made one by one.
  bool read_whole();

  int fd_;
  struct stat st_;
  std::unique_ptr<name_table> table_;
  std::string search_;
  // A small index, all of it, read at once.
  static constexpr off_t held_bytes = 64 << 10;
  std::string held_;
  bool holds_all_ = false;
  // The names that begin with the key: [near_lo_, near_hi_), the first of
  // them the key itself when `exact_`; their entries, all told.
  size_t near_lo_ = 0, near_hi_ = 0;
  bool exact_ = false;
  uint64_t near_count_ = 0;
  // The names of weight 2 and more, by weight: far_ holds them, far_at_
  // where each weight's begin; far_count_ their entries, all told.
  bool far_done_ = false;
  std::vector<uint32_t> far_, far_at_;
  uint64_t far_count_ = 0;

  std::string head_;  // the path of the table's next candidate
  uint32_t head_rank_ = 0;
  bool have_head_ = false;
  bool unreadable_ = false;  // the index did not hold what the table says
  ranked_list tail_;         // the candidates after the table's end, sorted
  int tail_next_ = 0;
  int32_t level_ = -1;
  std::vector<cursor> heap_;  // the current weight's lists, the least rank on top
  ranked_list made_;          // the candidates handed out so far, in order
  int most_made_ = 0;
  bool failed_ = false;
  std::unique_ptr<ranked_list> whole_;
};

std::optional<read_status> table_pages::prepare(const char* search) {
  search_ = search;
  // Past this many candidates made one by one, each read from the index
  // where it lies, reading the index whole costs less.
  most_made_ = static_cast<int>(std::clamp<off_t>(st_.st_size >> 15, 1000, 1 << 20));
  // The paths are read where they lie, not mapped: a page of the file
  // cache maps in large folios, and a few hundred candidates spread over
  // the index would keep a good part of it resident. A small index is read
  // whole at once, which costs less than reading a few paths one by one.
  if (st_.st_size <= held_bytes && !read_at(0, st_.st_size, held_)) return read_status::read_error;
  holds_all_ = st_.st_size <= held_bytes;
  const uint64_t covered = table_->covered();
  std::string last;
  // The table ends where a line does, or it is not this index's.
  if (covered && (!read_at(covered - 1, 1, last) || last != "\n")) return std::nullopt;
  // A buffer larger than the lines after the table would never fill.
  const size_t tail = st_.st_size - covered;
  const size_t buffer = std::min(default_read_buffer, tail + max_path + 2);
  read_status status;
  if (holds_all_) {
    memory_source in(std::string_view(held_).substr(covered));
    status = read_index_from(in, search, tail_, buffer);
  } else {
    if (lseek(fd_, covered, SEEK_SET) != static_cast<off_t>(covered))
      return read_status::read_error;
    fd_source in(fd_);
    status = read_index_from(in, search, tail_, buffer);
    if (status == read_status::ok && in.bytes_read() != tail) return read_status::read_error;
  }
  if (status != read_status::ok) return status;

  const std::string_view key = search_;
  near_lo_ = first_name(*table_, key, false);
  near_hi_ = first_name(*table_, key, true);
  exact_ = near_lo_ < near_hi_ && table_->name(near_lo_) == key;
  // No name holds a line feed: a key that does matches none.
  if (key.find('\n') != std::string_view::npos) near_hi_ = near_lo_, far_done_ = true;
  // An empty key stands at the start of every name.
  if (key.empty()) far_done_ = true;
  if (!table_->entries_of(near_lo_, near_hi_, near_count_) || !intact()) return std::nullopt;
  if (!unchanged_since(fd_, st_)) return read_status::read_error;
  return read_status::ok;
}

void table_pages::meet_used(used_candidates& used) {
  for (int i = 0; i < tail_.paths(); ++i)
    used.meet(tail_.wp()[i].path, strlen(tail_.wp()[i].path), tail_.wp()[i].weight);
  key_finder key(search_);
  key_finder in_names(search_);
  used.keys().lines_naming(in_names, [&](std::string_view path, size_t offset, size_t name_length) {
    const int32_t weight = weight_at(offset, name_length, search_.size());
    if (weight < no_match)
      used.meet_recorded(path, weight, used.keys().key(path.data(), path.size()));
  });
}

int table_pages::held(std::string_view path) {
  const size_t cut = path.rfind('\\');
  std::string name(path.substr(cut == std::string_view::npos ? 0 : cut + 1));
  for (char& c : name) c = static_cast<char>(fold(c));
  const size_t i = first_name(*table_, name, false);
  if (!intact()) return -1;
  if (i >= table_->names() || table_->name(i) != name) return 0;
  const uint32_t* lo;
  const uint32_t* hi;
  if (!table_->list(i, lo, hi)) return -1;
  // The name's entries run in the byte order of their paths: the first
  // not before `path`, and those equal to it.
  std::string at;
  auto path_of = [&](uint32_t rank) {
    table_entry e;
    return table_->entry(rank, e) && read_at(e.offset, e.length, at);
  };
  const uint32_t* const end = hi;
  while (lo < hi) {
    const uint32_t* mid = lo + (hi - lo) / 2;
    if (!path_of(*mid)) return -1;
    if (std::string_view(at) < path)
      lo = mid + 1;
    else
      hi = mid;
  }
  int times = 0;
  for (; lo < end; ++lo, ++times) {
    if (!path_of(*lo)) return -1;
    if (at != path) break;
  }
  // The index must still be as it was read.
  return intact() && unchanged_since(fd_, st_) ? times : -1;
}

bool table_pages::weigh_far() {
  if (far_done_) return true;
  std::vector<std::pair<int32_t, uint32_t>> weighed;
  if (!weigh_names(*table_, search_, near_lo_, near_hi_, weighed, far_count_)) return false;
  // By weight, counted: a weight is one of few values.
  far_at_.assign(no_match + 1, 0);
  for (const auto& [w, i] : weighed) ++far_at_[w + 1];
  for (int w = 0; w < no_match; ++w) far_at_[w + 1] += far_at_[w];
  far_.resize(weighed.size());
  std::vector<uint32_t> next(far_at_.begin(), far_at_.end() - 1);
  for (const auto& [w, i] : weighed) far_[next[w]++] = i;
  far_done_ = true;
  return true;
}

// Sets the heap to the lists of the next weight that has candidates.
bool table_pages::start_level() {
  heap_.clear();
  auto add = [&](size_t name) {
    cursor c;
    if (!table_->list(name, c.at, c.end)) return false;
    if (c.at != c.end) heap_.push_back(c);
    return true;
  };
  while (heap_.empty() && ++level_ < no_match) {
    if (level_ == 0) {
      if (exact_ && !add(near_lo_)) return false;
    } else if (level_ == 1) {
      for (size_t i = near_lo_ + exact_; i < near_hi_; ++i)
        if (!add(i)) return false;
    } else {
      if (!weigh_far()) return false;
      // No name can hold the key past its start.
      if (far_at_.empty()) level_ = no_match;
      if (level_ >= no_match) break;
      for (uint32_t k = far_at_[level_]; k < far_at_[level_ + 1]; ++k)
        if (!add(far_[k])) return false;
    }
    std::make_heap(heap_.begin(), heap_.end(), std::greater<>());
  }
  return true;
}

bool table_pages::read_at(uint64_t at, size_t n, std::string& out) {
  if (holds_all_) {
    if (at > held_.size() || n > held_.size() - at) unreadable_ = true;
    if (!unreadable_) out.assign(held_, at, n);
    return !unreadable_;
  }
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

bool table_pages::make(int want) {
  while (made_.paths() < want) {
    int32_t w = 0;
    std::string_view p;
    bool from_table = peek(w, p);
    if (!intact()) return false;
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
  return true;
}

bool table_pages::read_whole() {
  whole_ = std::make_unique<ranked_list>();
  // The pages shown so far came from blocks that checked, and are its
  // pages too: the index stands as it was.
  return lseek(fd_, 0, SEEK_SET) == 0 &&
         read_index_fd(fd_, search_.c_str(), *whole_) == read_status::ok &&
         whole_->paths() >= made_.paths() && unchanged_since(fd_, st_);
}

int table_pages::count_upto(int most) {
  if (failed_) return -1;
  if (whole_) return std::min(most, whole_->paths());
  const uint64_t found = near_count_ + tail_.paths();
  if (static_cast<uint64_t>(most) <= found) return most;
  try {
    if (!weigh_far()) {
      // A damaged block: the count from the index read whole.
      if (!read_whole()) failed_ = true;
      return count_upto(most);
    }
  } catch (const std::bad_alloc&) {
    failed_ = true;
    return -1;
  }
  return static_cast<int>(std::min<uint64_t>(most, found + far_count_));
}

const wgtpth* table_pages::page(int first, int n) {
  if (failed_) return nullptr;
  if (whole_) return whole_->wp() + first;
  try {
    // A damaged block of the table, or more candidates than pay to be made
    // one by one: the rest from the index read whole.
    const bool made = first + n <= most_made_ && make(first + n) && made_.paths() >= first + n;
    // Pages after the first are made while the chooser shows: the index
    // must still be as it was read.
    if (unreadable_ || !unchanged_since(fd_, st_)) {
      failed_ = true;
      return nullptr;
    }
    if (made) return made_.wp() + first;
    if (!read_whole() || whole_->paths() < first + n) {
      failed_ = true;
      return nullptr;
    }
  } catch (const std::bad_alloc&) {
    failed_ = true;
    return nullptr;
  }
  return whole_->wp() + first;
}

}  // namespace

read_status look_up(const char* filename, const char* search,
                    std::unique_ptr<candidate_pages>& pages, bool* through_table, size_t enough,
                    const use_keys* keys) {
  if (through_table) *through_table = false;
  struct stat st;
  int fd = open_index(filename, st);
  if (fd < 0) return read_status::cannot_open;
  std::unique_ptr<name_table> table;
  if (S_ISREG(st.st_mode)) table = name_table::open(name_table::path_for(filename).c_str(), st);
  return look_up_in(fd, st, std::move(table), search, pages, through_table, enough, keys);
}

read_status look_up_in(int fd, const struct stat& st, std::unique_ptr<name_table> table,
                       const char* search, std::unique_ptr<candidate_pages>& pages,
                       bool* through_table, size_t enough, const use_keys* keys) {
  if (through_table) *through_table = false;
  std::optional<used_candidates> used_of_keys;
  used_candidates* used = keys ? &used_of_keys.emplace(*keys) : nullptr;
  if (!table) {
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    read_status status = read_status::out_of_memory;
    try {
      status = read_index_pages(fd, st, search, pages, first_kept, min_mapped_bytes, enough, used);
    } catch (const std::bad_alloc&) {
    }
    close(fd);
    return status;
  }
  // A table found damaged on the way is left for the index, read afresh
  // through a descriptor of its own.
  int again = -1;
  try {
    again = dup(fd);
    auto t = std::make_unique<table_pages>(fd, st, std::move(table));
    fd = -1;
    std::optional<read_status> status = t->prepare(search);
    if (used && status == read_status::ok) t->meet_used(*used);
    // The first page now, while what it needs is at hand.
    if (status == read_status::ok) {
      const int first = t->count_upto(first_page + 1);
      if (first < 0 || (first > 0 && !t->page(0, std::min(first, first_page))))
        status = read_status::read_error;
    }
    if (status) {
      if (again >= 0) close(again);
      if (*status == read_status::ok) {
        if (through_table) *through_table = !t->left_the_table();
        table_pages* table = t.get();
        pages = std::move(t);
        if (used)
          pages = used_first(std::move(pages), used->take(),
                             [table](std::string_view path, int32_t) { return table->held(path); });
      }
      return *status;
    }
  } catch (const std::bad_alloc&) {
    if (fd >= 0) close(fd);
    if (again >= 0) close(again);
    return read_status::out_of_memory;
  }
  read_status status = read_status::read_error;
  try {
    if (again >= 0 && lseek(again, 0, SEEK_SET) == 0)
      status =
          read_index_pages(again, st, search, pages, first_kept, min_mapped_bytes, enough, used);
  } catch (const std::bad_alloc&) {
    status = read_status::out_of_memory;
  }
  if (again >= 0) close(again);
  return status;
}
