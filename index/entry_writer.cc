#include "index/entry_writer.h"

#include <unistd.h>

#include <cerrno>

#include "lookup/wgtpth.h"

namespace {

constexpr char ctrl_z = 0x1A;
constexpr size_t write_chunk = 64 * 1024;

std::string_view line_end_after(char last) {
  return last == '\r' ? "\r\n" : "\n";
}

}  // namespace

void entry_writer::follow(std::string_view last_line) {
  if (last_line.empty()) return;
  last_ = last_line.back();
  // A line of whole pieces has its last piece read already: the next entry
  // goes on in the same line, as after an entry of max_path bytes.
  if (last_line.size() % max_path == 0)
    line_open_ = true;
  else
    put(line_end_after(last_));
}

bool entry_writer::add(std::string_view entry) {
  put(entry);
  if (entry.size() == static_cast<size_t>(max_path)) {
    line_open_ = true;
    return !failed_;
  }
  line_open_ = false;
  return put(line_end_after(last_));
}

bool entry_writer::finish() {
  if (line_open_) put(std::string_view(&ctrl_z, 1));
  line_open_ = false;
  return flush();
}

bool entry_writer::put(std::string_view bytes) {
  if (bytes.empty()) return !failed_;
  last_ = bytes.back();
  buf_.append(bytes);
  return buf_.size() < write_chunk || flush();
}

bool entry_writer::flush() {
  if (out_) {
    out_->append(buf_);
    buf_.clear();
    return true;
  }
  for (size_t done = 0; !failed_ && done < buf_.size();) {
    ssize_t n = write(fd_, buf_.data() + done, buf_.size() - done);
    if (n > 0)
      done += n;
    else if (n < 0 && errno != EINTR)
      failed_ = true;
  }
  buf_.clear();
  return !failed_;
}
