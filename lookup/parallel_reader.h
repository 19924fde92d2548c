// Reading index bytes that are all at hand (a mapped file, or memory) in
// parts side by side, with exactly the result of one pass over them.
#pragma once

#include <cstddef>
#include <vector>

#include "lookup/best_of.h"
#include "lookup/entry_visitor.h"
#include "lookup/ranked_list.h"
#include "lookup/read_status.h"

// How many bytes one part looks at at once, and the most parts an index is
// read in. A mapped file keeps about two windows of each part resident (the
// kernel maps whole large pages of the page cache, of up to 2 MiB, and maps
// ahead): at most max_parts * 2 * default_window, 32 MiB, whatever its size.
constexpr size_t default_window = size_t{2} << 20;
constexpr int max_parts = 8;

struct index_bytes {
  const char* data;
  size_t size;
  // Hand the pages the reading has passed back to the kernel (madvise), so
  // that a mapped file does not stay resident behind the reading. `data`
  // must then be the start of a mapping.
  bool drop_behind = false;
};

struct part_plan {
  // Where the parts after the first begin, in ascending order. A split
  // inside a line moves on to the start of the next line, so that every line
  // is read whole by the part it starts in; parts may come out empty.
  std::vector<size_t> splits;
  size_t window = default_window;  // at least max_path + 2
  bool threads = true;             // the parts read, and their candidates sorted, on a
                                   // thread for each part with lines to read; else
                                   // all of it on the caller's thread
  // The fewest candidates a thread is given to sort: fewer are not worth
  // the cutting into shares.
  size_t min_share = size_t{1} << 15;
  candidate_order order = candidate_order::best_first;
  // When set, each part keeps only the best of its candidates, as `bound`
  // says, and the list holds what the parts kept, best first; the bound's
  // counts are set to those of all parts.
  candidate_bound* bound = nullptr;
};

// The plan for an index of `size` bytes on this machine: one part for a
// small index, else as many parts as pay, up to the processors this process
// may run on and max_parts, each on a thread.
part_plan plan_parts(size_t size);

// Weighs the index bytes against the key `search` (cut and folded by
// schnipp) and adds every candidate to `list`, in the plan's order, exactly
// as reading them in one pass would: every reading rule of the index holds
// across the parts. Returns ok, out_of_memory, or read_error when the bytes
// were seen to change under the reading (a shared mapping of a file that
// another process rewrites); after a failure the list is empty. A thread that cannot be had is no
// failure: its work is done on the others.
read_status read_index_parts(const index_bytes& bytes, const char* search, ranked_list& list,
                             const part_plan& plan);

// Hands every entry of the lines that start in [from, to) of the index
// bytes to `visitor`, in the index's order, cut by the reading rules exactly
// as the readers cut them, on the caller's thread, a window at a time
// (given back behind the reading when the bytes say so). `from` and `to`
// are line starts, or the end of the bytes. Returns ok, or read_error when
// the bytes were seen to change under the reading; what the visitor throws
// passes through.
read_status read_entries(const index_bytes& bytes, size_t from, size_t to, entry_visitor& visitor,
                         size_t window = default_window);

// Where the lines of the index bytes may be cut into `parts` parts of about
// the same size, each to be read by read_entries: parts + 1 line starts,
// ascending, the first 0 and the last the size; parts may come out empty.
std::vector<size_t> line_parts(const index_bytes& bytes, size_t parts,
                               size_t window = default_window);
