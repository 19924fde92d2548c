// Keeping only the best of the candidates a reading meets, after those
// already handed out, so that a first page costs one pass over the index and
// little memory however many candidates there are.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "lookup/ranked_list.h"
#include "lookup/used_first.h"

// What a reading keeps of its candidates, and what it met.
struct candidate_bound {
  // How many candidates after `after` to keep, at the least: the best of
  // them, in qcmp's order.
  size_t keep = 0;
  // The last candidate handed out so far, if any: only those after it in
  // qcmp's order are kept, and those equal to it are counted.
  bool has_after = false;
  int32_t after_weight = 0;
  std::string after_path;
  // When not 0, the reading may stop once its parts have met this many
  // candidates between them: `seen` is then at least `enough`, and what was
  // kept is not the best of them all.
  size_t enough = 0;
  std::atomic<size_t> met = 0;  // by all parts, as they go
  // When set, every candidate met is shown to it.
  used_candidates* used = nullptr;
  // Set by the reading: every candidate it met, and those equal to `after`.
  size_t seen = 0, equal = 0;
};

// The best of the candidates given to one part of a reading.
class best_of {
 public:
  explicit best_of(candidate_bound& bound) : bound_(bound) {}

  // Takes one candidate (a path of n bytes, no NUL inside, and its weight).
  // Throws std::bad_alloc.
  void add(const char* path, size_t n, int32_t weight);

  // The candidates kept, best first: at least the best `keep` of those
  // after `after`, when there were as many. Throws std::bad_alloc.
  ranked_list take();

  size_t seen() const { return seen_; }
  size_t equal() const { return equal_; }
  // Whether enough candidates were met for the reading to stop.
  bool met_enough() const {
    return bound_.enough && bound_.met.load(std::memory_order_relaxed) >= bound_.enough;
  }

 private:
  // Keeps the best `keep` of the kept alone.
  void narrow();

  candidate_bound& bound_;
  ranked_list kept_;
  size_t seen_ = 0, equal_ = 0;
  // Once narrowed, only candidates before the worst one kept are taken.
  bool has_worst_ = false;
  int32_t worst_weight_ = 0;
  std::string worst_path_;
};
