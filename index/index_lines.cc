#include "index/index_lines.h"

#include <algorithm>
#include <cstring>

#include "index/entry_writer.h"
#include "lookup/wgtpth.h"

namespace {

constexpr char ctrl_z = 0x1A;

// The piece that starts at `at`: where it ends, and where its line end ends
// (equal when it has none: a full piece that more of its line follows). Only
// the piece's own bytes and its line end are looked at.
entry_span piece_at(std::string_view text, size_t at) {
  const size_t window = std::min(text.size() - at, size_t(max_path) + 1);
  const void* lf = memchr(text.data() + at, '\n', window);
  if (!lf) {
    if (at + window == text.size() && window <= size_t(max_path))
      return {at, text.size(), text.size()};
    return {at, at + max_path, at + max_path};
  }
  size_t next = static_cast<const char*>(lf) - text.data();
  // The CR of a CR LF belongs to the line end, and counts for nothing.
  size_t content = next > at && text[next - 1] == '\r' ? next - 1 : next;
  if (content - at >= size_t(max_path)) return {at, at + max_path, at + max_path};
  return {at, content, next + 1};
}

}  // namespace

std::string_view read_part(std::string_view text) {
  if (!text.empty() && text.back() == ctrl_z) text.remove_suffix(1);
  return text;
}

std::vector<entry_span> find_entry(std::string_view text, std::string_view entry, bool first_only) {
  std::vector<entry_span> found;
  // The start of the line of the last hit, found once for all its hits.
  size_t line = 0, seen = 0;
  for (size_t from = 0; from + entry.size() <= text.size();) {
    const void* hit = memmem(text.data() + from, text.size() - from, entry.data(), entry.size());
    if (!hit) break;
    size_t at = static_cast<const char*>(hit) - text.data();
    from = at + 1;
    if (const void* lf = memrchr(text.data() + seen, '\n', at - seen))
      line = static_cast<const char*>(lf) - text.data() + 1;
    seen = at;
    // An entry starts a piece: its line, or a whole number of pieces in.
    if ((at - line) % max_path != 0) continue;
    entry_span p = piece_at(text, at);
    // The piece is the entry, or the entry and a NUL that ends its path.
    size_t end = at + entry.size();
    if (p.end < end || (p.end > end && text[end] != '\0')) continue;
    found.push_back(p);
    if (first_only) break;
    from = std::max(p.line_end, at + 1);
  }
  return found;
}

std::string appended_entry(std::string_view text, std::string_view entry) {
  const void* lf = text.empty() ? nullptr : memrchr(text.data(), '\n', text.size());
  size_t last = lf ? static_cast<const char*>(lf) - text.data() + 1 : 0;
  std::string out;
  entry_writer w(out);
  w.follow(text.substr(last));
  w.add(entry);
  w.finish();
  return out;
}

std::string without_entries(std::string_view text, const std::vector<entry_span>& spans,
                            size_t from) {
  std::string out;
  auto keep = [&](std::string_view part) {
    // A piece that ends in CR, now followed by a line feed, would make a
    // CR LF of the two: the empty entry that the line feed ends keeps it
    // apart, as entry_writer writes it.
    char before = !out.empty() ? out.back() : from > 0 ? text[from - 1] : '\0';
    if (before == '\r' && part.starts_with('\n')) out += '\r';
    out.append(part);
  };
  size_t kept = from;
  for (const entry_span& s : spans) {
    keep(text.substr(kept, s.at - kept));
    kept = s.line_end;
  }
  keep(text.substr(kept));
  return out;
}
