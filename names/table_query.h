// What completion and the learner ask of an index, answered from its table
// of names without reading the whole index.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Hands `take` the last components, as written, of the entries of the
// index `filename` that begin with `word` (ASCII letters compared without
// case), each once, in ascending byte order; empty components are left
// out. Taken from the distinct names of its table and from the lines after
// the table's end, and handed over only once all of them were read and
// checked (each view is valid during its call). Returns false, `take` not
// called, when the index has no usable table, or the table proves damaged
// or the index changes while they are read: the caller then reads the
// index as it would without one. Throws std::bad_alloc.
bool table_completions(const char* filename, std::string_view word,
                       const std::function<void(std::string_view)>& take);

// Whether the index `filename` holds `entry` (no NUL or line feed inside)
// as one of its entries, as its reader reads them (a line, a piece of a
// long line, or a path cut at a NUL), answered from its table and the lines
// after the table's end. Returns nothing as table_completions does. Throws
// std::bad_alloc.
std::optional<bool> table_holds_entry(const char* filename, std::string_view entry);
