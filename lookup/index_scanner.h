// The reading rules of the index, applied to bytes already at hand: how
// lines, line ends and long lines become entries, and which are candidates.
#pragma once

#include <cstddef>
#include <utility>

#include "lookup/best_of.h"
#include "lookup/entry_visitor.h"
#include "lookup/key_finder.h"
#include "lookup/ranked_list.h"

// Weighs the lines of one stretch of bytes at a time and adds the candidates
// to a list. Only lines holding the key are looked at closely; the rest are
// passed over at the speed of the key search. Every stretch given must start
// at the start of a line (or of a piece of a long line); the caller keeps the
// rest of an unfinished line for the next call. Adding may throw
// std::bad_alloc.
//
// The bytes may be a shared mapping that another process changes under the
// reading: no byte is trusted twice. Every search stays inside the stretch
// given, and a line end that was there when the stretch was cut and is gone
// when the line is read ends the stretch and marks the reading torn.
class index_scanner {
 public:
  // The scanner has a finder of its own, as a finder belongs to one thread.
  index_scanner(key_finder key, ranked_list& list) : key_(std::move(key)), list_(&list) {}
  // The candidates go to `best`, which keeps the best of them.
  index_scanner(key_finder key, best_of& best) : key_(std::move(key)), best_(&best) {}
  // Every entry goes to `visitor`, weighed against no key.
  explicit index_scanner(entry_visitor& visitor) : key_(std::string()), visitor_(&visitor) {}

  // [begin, end) holds whole lines, the last one ending in its line feed.
  void scan_lines(const char* begin, const char* end);

  // The whole pieces at the front of a line too long to be held at once:
  // every byte of [begin, end) belongs to the line, and at least one more
  // follows. Returns where the line goes on, at most max_path bytes before
  // `end`.
  const char* scan_long_line(const char* begin, const char* end);

  // The rest of the index after its last line feed.
  void scan_last_line(const char* begin, const char* end);

  // Whether the bytes were found to change under the reading (see above):
  // the candidates are then not those of any one state of the index.
  bool torn() const { return torn_; }
  void tear() { torn_ = true; }

  // Whether the candidates it keeps say the reading may stop.
  bool done() const { return best_ && best_->met_enough(); }

 private:
  void weigh_line(const char* s, size_t n, bool ends_in_lf);
  // `whole`: the piece is all of its line.
  void weigh_piece(const char* s, size_t n, bool whole);

  key_finder key_;
  ranked_list* list_ = nullptr;
  best_of* best_ = nullptr;
  entry_visitor* visitor_ = nullptr;
  bool torn_ = false;
};
