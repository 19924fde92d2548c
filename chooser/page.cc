#include "chooser/page.h"

#include <algorithm>

#include "chooser/console/console.h"

namespace {

// A line is the frame bar, a blank, the number, a point and a blank, the
// field, a blank and the frame bar.
constexpr int line_extra = 7;
// A character two columns wide must fit on a line of its own.
constexpr int narrowest_field = 2;

}  // namespace

frame frame_of(int width, int height) {
  int right = std::clamp(width - 1, frame_left + line_extra + narrowest_field - 1,
                         frame_left + line_extra + widest_field - 1);
  // The top border, the entries, the bottom border in the last row.
  int rows = std::max(height - frame_top - 2, 1);
  return {right, right - frame_left + 1 - line_extra, rows};
}

int lines_of(const char* path, int field, int most) {
  int lines = 0;
  do {
    int n = v_textfit(path, field);
    ++lines;
    if (n == 0) break;
    path += n;
  } while (*path && lines <= most);
  return lines;
}

int page_length(const wgtpth* wp, int left, const frame& f) {
  int n = 0;
  for (int used = 0; n < page && n < left; ++n) {
    used += lines_of(wp[n].path, f.field, f.rows - used);
    if (used > f.rows) break;
  }
  return n == 0 && left > 0 ? 1 : n;
}

int page_start(const wgtpth* wp, int paths, int i, const frame& f) {
  int start = 0;
  for (int next; (next = start + page_length(wp + start, paths - start, f)) <= i;) start = next;
  return start;
}
