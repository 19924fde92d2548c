// The record of use beside an index: which directories the user entered,
// how often and how recently. It is two files: the log, to which the
// shells' prompt hook appends one line for each change of directory, and
// the sums that the log is folded into now and then (use_fold.h). This
// reads both for a lookup.
#pragma once

#include <memory>
#include <string>

#include "lookup/use_keys.h"

// The log of the index `index`: INDEX.visits. The record is named by it.
std::string visits_path(const std::string& index);
// The sums of the record whose log is `visits`: VISITS.folded.
std::string folded_path(const std::string& visits);

// The most of the log's visits not yet folded in that a lookup reads, the
// latest; folds keep them far fewer.
constexpr size_t most_unfolded_bytes = 64 << 10;

// Whether the order breaks ties by use, as ZFN_RANK says: not when it is
// "name"; when it is unset, empty or "use"; and for any other value too,
// `why` then saying so.
bool ranked_by_use(std::string& why);

class use_record : public use_keys {
 public:
  ~use_record() override;
  use_record(const use_record&) = delete;
  use_record& operator=(const use_record&) = delete;

  // Reads the record whose log is `visits`, as it stands at time `now`:
  // its sums, mapped, and the log's visits since they were folded. A file
  // that is missing, not a regular file, another user's or writable by
  // others, or of another layout counts as none: the record then has no
  // directory, or the log's alone. Throws std::bad_alloc.
  static std::unique_ptr<use_record> open(const std::string& visits, double now);

  uint32_t key(const char* path, size_t n) const override;
  void each(const std::function<void(std::string_view, uint32_t)>& take) const override;
  void lines(const std::function<void(std::string_view)>& take) const override;
  void lines_naming(
      key_finder& key,
      const std::function<void(std::string_view, size_t, size_t)>& take) const override;

  // How many directories it holds.
  size_t size() const;

 private:
  struct state;
  explicit use_record(std::unique_ptr<state> s);
  std::unique_ptr<state> s_;
};
