// What an index line can hold: the rules that keep a directory's path from
// coming back out of the index as a different one.
#pragma once

#include <string_view>

// True when `name`, one directory's own name, can be a component of an index
// line: a backslash would split it in two, a line end would split the line,
// and a final CR would be taken for half of a CR LF line end.
bool fits_index_name(std::string_view name);

enum class path_fit { ok, bad_name, too_long };

// Whether the absolute `path` can be written as an index line whole: every
// byte as the name rule has it (a CR is harmless but at the very end), and at
// most as long as a line the reader takes at once.
path_fit fits_index_path(std::string_view path);

// Writes the index line of the absolute `path`, its slashes as backslashes
// and no line end, at `out`, which has room for path.size() bytes; returns
// the end of what it wrote.
inline char* put_index_line(std::string_view path, char* out) {
  for (char c : path) *out++ = c == '/' ? '\\' : c;
  return out;
}
