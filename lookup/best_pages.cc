#include "lookup/best_pages.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "lookup/best_of.h"
#include "lookup/mapped_reader.h"
#include "lookup/parallel_reader.h"
#include "lookup/ranked_list.h"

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

// A big index read for the best candidates after those handed out, a
// stretch at a time, in the order of the whole list.
class best_pages : public candidate_pages {
 public:
  best_pages(int fd, const struct stat& st, const char* search, size_t keep, size_t enough,
             used_candidates* used)
      : fd_(fd),
        st_(st),
        search_(search),
        keep_(std::max<size_t>(keep, 1)),
        enough_(enough),
        used_(used) {}
  ~best_pages() override { close(fd_); }

  // Reads the first stretch, and counts the candidates. Returns nothing
  // when the file cannot be mapped: it is then to be read as a stream.
  std::optional<read_status> read_next();

  int count_upto(int most) override {
    if (failed_ || (cut_short_ && static_cast<size_t>(most) > total_)) return -1;
    return static_cast<int>(std::min<size_t>(most, total_));
  }
  const wgtpth* page(int first, int n) override;

 private:
  int fd_;
  struct stat st_;
  std::string search_;
  size_t keep_;
  size_t enough_;
  used_candidates* used_;   // shown the candidates of the first reading
  size_t total_ = 0;        // every candidate, counted by the first reading
  bool cut_short_ = false;  // or as many as were enough, the reading stopped
  ranked_list made_;        // the candidates read so far, in their final order
  bool failed_ = false;
};

std::optional<read_status> best_pages::read_next() {
  candidate_bound bound;
  bound.keep = keep_;
  if (made_.paths() == 0) {
    bound.enough = enough_;
    bound.used = used_;
  }
  // The candidates handed out that equal the last of them: as many of its
  // equals are passed over in the next stretch.
  size_t given_equal = 0;
  if (made_.paths() > 0) {
    const wgtpth* wp = made_.wp();
    const wgtpth& last = wp[made_.paths() - 1];
    bound.has_after = true;
    bound.after_weight = last.weight;
    bound.after_path = last.path;
    for (int i = made_.paths() - 1;
         i >= 0 && wp[i].weight == last.weight && strcmp(wp[i].path, last.path) == 0; --i)
      ++given_equal;
  }
  part_plan plan = plan_parts(st_.st_size);
  plan.bound = &bound;
  ranked_list stretch;
  std::optional<read_status> status = read_index_mapped(fd_, st_, search_.c_str(), stretch, plan);
  if (!status || *status != read_status::ok) return status;
  if (made_.paths() == 0) {
    total_ = bound.seen;
    cut_short_ = enough_ && total_ >= enough_;
    if (cut_short_) return read_status::ok;
  }
  // A file that changed between two readings shows its own state, not
  // its size and times alone: its count tells too.
  if (bound.seen != total_ || bound.equal < given_equal) return read_status::read_error;
  try {
    for (size_t i = given_equal; i < bound.equal; ++i)
      made_.add(bound.after_path.data(), bound.after_path.size(), bound.after_weight);
    const size_t take = std::min(keep_, static_cast<size_t>(stretch.paths()));
    for (size_t i = 0; i < take; ++i) {
      const wgtpth& e = stretch.wp()[i];
      made_.add(e.path, strlen(e.path), e.weight);
    }
  } catch (const std::bad_alloc&) {
    return read_status::out_of_memory;
  }
  keep_ = std::min(2 * keep_, most_kept);
  return read_status::ok;
}

const wgtpth* best_pages::page(int first, int n) {
  if (cut_short_) return nullptr;
  while (!failed_ && made_.paths() < first + n) {
    const int before = made_.paths();
    const std::optional<read_status> status = read_next();
    // A stretch that adds nothing would be read again for ever.
    if (!status || *status != read_status::ok || made_.paths() == before) failed_ = true;
  }
  return failed_ ? nullptr : made_.wp() + first;
}

}  // namespace

read_status read_index_pages(int fd, const struct stat& st, const char* search,
                             std::unique_ptr<candidate_pages>& pages, size_t keep, off_t big,
                             size_t enough, used_candidates* used) {
  if (S_ISREG(st.st_mode) && st.st_size >= std::max<off_t>(big, 1) && lseek(fd, 0, SEEK_CUR) == 0) {
    const int own = dup(fd);
    if (own >= 0) {
      std::unique_ptr<best_pages> best;
      try {
        best = std::make_unique<best_pages>(own, st, search, keep, enough, used);
      } catch (const std::bad_alloc&) {
        close(own);
        return read_status::out_of_memory;
      }
      if (std::optional<read_status> status = best->read_next()) {
        if (*status == read_status::ok)
          pages = used ? used_first(std::move(best), used->take()) : std::move(best);
        return *status;
      }
    }
  }
  ranked_list list;
  read_status status = read_index_fd(fd, search, list);
  if (status != read_status::ok) return status;
  try {
    if (used)
      for (int i = 0; i < list.paths(); ++i)
        used->meet(list.wp()[i].path, strlen(list.wp()[i].path), list.wp()[i].weight);
    pages = std::make_unique<list_pages>(std::move(list));
    if (used) pages = used_first(std::move(pages), used->take());
  } catch (const std::bad_alloc&) {
    return read_status::out_of_memory;
  }
  return status;
}
