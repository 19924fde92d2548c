#include "lookup/parallel_reader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "lookup/index_scanner.h"
#include "lookup/key_finder.h"
#include "lookup/side_by_side.h"
#include "lookup/wgtpth.h"

namespace {

// A part smaller than this costs more in starting its thread than it saves.
constexpr size_t min_part_bytes = size_t{4} << 20;

size_t page_size() {
  static const size_t size = sysconf(_SC_PAGESIZE);
  return size;
}

// Gives back the pages of bytes.data[from, to) that lie wholly before `to`.
void drop(const index_bytes& bytes, size_t from, size_t to) {
  if (!bytes.drop_behind) return;
  size_t first = from & ~(page_size() - 1), last = to & ~(page_size() - 1);
  if (last > first) madvise(const_cast<char*>(bytes.data) + first, last - first, MADV_DONTNEED);
}

// The end of the window that starts at `x`: the next multiple of `window`,
// the one after it when that would leave too little room for a piece of a
// long line, at most `end`. The page cache holds a file in large pages (up
// to 2 MiB), and one byte read maps the whole of one: windows that end on
// their bounds keep each part to one or two of them at a time.
size_t window_end(size_t x, size_t end, size_t window) {
  size_t stop = (x / window + 1) * window;
  if (stop - x < static_cast<size_t>(max_path) + 2) stop += window;
  return std::min(stop, end);
}

// The start of the first line that starts at or after `at`: `at` itself when
// the byte before it is a line feed. What it looked at is given back a
// window at a time, so that a line of any length keeps no more resident.
size_t line_start_from(const index_bytes& bytes, size_t at, size_t window) {
  if (at == 0 || at >= bytes.size) return std::min(at, bytes.size);
  size_t x = at - 1, looked = x / window * window;
  while (x < bytes.size) {
    size_t stop = window_end(x, bytes.size, window);
    if (const void* lf = memchr(bytes.data + x, '\n', stop - x)) {
      x = static_cast<const char*>(lf) - bytes.data + 1;
      break;
    }
    drop(bytes, looked, stop);
    looked = x = stop;
  }
  drop(bytes, looked, window_end(x, bytes.size, window));
  return x;
}

// Reads the lines that start in [begin, end) of `bytes`, a window at a time,
// as the streaming reader reads them a buffer at a time. `end` is the start
// of a line, or the end of the bytes.
void read_part(const index_bytes& bytes, size_t begin, size_t end, index_scanner& scanner,
               size_t window) {
  const char* base = bytes.data;
  size_t x = begin;
  while (x < end && !scanner.done()) {
    size_t stop = window_end(x, end, window);
    const char* rest;
    if (const void* lf = memrchr(base + x, '\n', stop - x)) {
      rest = static_cast<const char*>(lf) + 1;
      scanner.scan_lines(base + x, rest);
    } else if (stop < end) {
      rest = scanner.scan_long_line(base + x, base + stop);
    } else {
      // The last line, without a line feed; in a part before the last, the
      // line feed its end was found at has gone.
      if (end != bytes.size) scanner.tear();
      break;
    }
    drop(bytes, x, rest - base);
    x = rest - base;
  }
  if (end == bytes.size && !scanner.done()) scanner.scan_last_line(base + x, base + end);
  // The rest is given back too: the candidates are still to be sorted.
  drop(bytes, x, end);
}

}  // namespace

part_plan plan_parts(size_t size) {
  static const int cpus = static_cast<int>(processors_allowed());
  size_t parts = std::min<size_t>({static_cast<size_t>(cpus), max_parts, size / min_part_bytes});
  part_plan plan;
  for (size_t i = 1; i < parts; ++i) plan.splits.push_back(size / parts * i);
  return plan;
}

read_status read_index_parts(const index_bytes& bytes, const char* search, ranked_list& list,
                             const part_plan& plan) {
  try {
    const key_finder key(search);
    const size_t window = std::max(plan.window, static_cast<size_t>(max_path) + 2);
    std::vector<size_t> starts = {0};
    for (size_t at : plan.splits)
      starts.push_back(line_start_from(bytes, std::max(at, starts.back()), window));
    starts.push_back(bytes.size);
    const size_t parts = starts.size() - 1;

    // A thread for each part that has lines to read, the caller's among them.
    size_t threads = 1;
    if (plan.threads)
      for (size_t i = 1; i < parts; ++i) threads += starts[i] < starts[i + 1];
    // Each part's candidates, or the best of them.
    std::vector<ranked_list> lists(threads == 1 ? 1 : parts);
    std::vector<best_of> best;
    if (plan.bound) {
      best.reserve(lists.size());
      while (best.size() < lists.size()) best.emplace_back(*plan.bound);
    }
    auto scanner = [&](size_t i) {
      return plan.bound ? index_scanner(key, best[i]) : index_scanner(key, lists[i]);
    };
    std::vector<read_status> status(lists.size(), read_status::ok);
    if (threads == 1) {
      // One after the other, the parts read as one pass does.
      index_scanner one = scanner(0);
      for (size_t i = 0; i < parts && !one.done(); ++i)
        read_part(bytes, starts[i], starts[i + 1], one, window);
      if (one.torn()) status[0] = read_status::read_error;
    } else {
      side_by_side(parts, threads, [&](size_t i) {
        try {
          index_scanner part = scanner(i);
          read_part(bytes, starts[i], starts[i + 1], part, window);
          if (part.torn()) status[i] = read_status::read_error;
        } catch (const std::bad_alloc&) {
          status[i] = read_status::out_of_memory;
        }
      });
    }
    for (read_status failure : {read_status::out_of_memory, read_status::read_error})
      if (std::find(status.begin(), status.end(), failure) != status.end()) {
        list = ranked_list();
        return failure;
      }
    if (plan.bound) {
      plan.bound->seen = plan.bound->equal = 0;
      for (size_t i = 0; i < best.size(); ++i) {
        plan.bound->seen += best[i].seen();
        plan.bound->equal += best[i].equal();
        lists[i] = best[i].take();
      }
    }
    if (plan.order == candidate_order::as_read) {
      lists.insert(lists.begin(), std::move(list));
      list = ranked_list::joined(lists);
      return read_status::ok;
    }
    lists.push_back(std::move(list));
    list = ranked_list::sorted_union(lists, threads, plan.min_share);
    return read_status::ok;
  } catch (const std::bad_alloc&) {
    list = ranked_list();
    return read_status::out_of_memory;
  }
}

read_status read_entries(const index_bytes& bytes, size_t from, size_t to, entry_visitor& visitor,
                         size_t window) {
  index_scanner scanner(visitor);
  read_part(bytes, from, to, scanner, std::max(window, static_cast<size_t>(max_path) + 2));
  return scanner.torn() ? read_status::read_error : read_status::ok;
}

std::vector<size_t> line_parts(const index_bytes& bytes, size_t parts, size_t window) {
  window = std::max(window, static_cast<size_t>(max_path) + 2);
  std::vector<size_t> starts = {0};
  for (size_t i = 1; i < parts; ++i)
    starts.push_back(
        line_start_from(bytes, std::max(bytes.size / parts * i, starts.back()), window));
  starts.push_back(bytes.size);
  return starts;
}
