// Writing entries as an index that the lookup's reader turns back into
// exactly these entries, in this order: the one place that knows which line
// end an entry needs.
#pragma once

#include <string>
#include <string_view>

// Each entry is written as its bytes (an entry never holds a NUL or a line
// feed: the reader ends it there), then:
// - a line feed; CR LF instead when the byte before the line feed would be a
//   CR (an entry that ends in one, or an empty entry right after a 2999-byte
//   one that does), as the reader takes CR LF as the line end and keeps the
//   CR left before it;
// - nothing after an entry of exactly max_path bytes: the reader cuts such a
//   piece off by itself, and a line end after it would add an empty entry,
//   so the next entry goes on in the same line;
// - at the end, when the last entry had no line end, one Ctrl-Z, which the
//   reader drops as the file's last byte, so that the entry's own last byte
//   (a Ctrl-Z too, perhaps) is kept.
// An empty list writes nothing.
class entry_writer {
 public:
  // Writes to the descriptor `fd`, which stays the caller's.
  explicit entry_writer(int fd) : fd_(fd) {}
  // Appends to `out`, which must outlive the writer.
  explicit entry_writer(std::string& out) : out_(&out) {}

  // The entries go on after an index whose last line, as the reader reads
  // it, is `last_line`: the bytes after its last line feed, less a final
  // Ctrl-Z. An unfinished last line is ended first, as the reader would end
  // it, so that it keeps its last byte and the next entry stands alone.
  // Call it before anything is written.
  void follow(std::string_view last_line);

  // Each returns false once a write has failed; the output is then
  // incomplete.
  bool add(std::string_view entry);
  bool finish();

 private:
  bool put(std::string_view bytes);
  bool flush();

  int fd_ = -1;
  std::string* out_ = nullptr;
  std::string buf_;
  bool line_open_ = false;  // the last entry had no line end
  char last_ = 0;           // the last byte written
  bool failed_ = false;
};
