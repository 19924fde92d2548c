// Finding, adding and taking out an entry in the index's bytes, exactly as
// the lookup's reader reads them: lines ended by LF or CR LF, long lines in
// pieces of max_path bytes, a NUL ending an entry's path, a final Ctrl-Z
// dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The part of the index's bytes `text` that the reader reads: all of it but
// a final Ctrl-Z.
std::string_view read_part(std::string_view text);

// Where an entry stands in the bytes: [at, end) is what the reader takes for
// it, its line end, when it has one, runs on to `line_end`.
struct entry_span {
  size_t at, end, line_end;
};

// The entries of the read part `text` that the reader reads as `entry`
// (1 to max_path bytes, no NUL, no line feed), in order; with `first_only`,
// the first of them alone. Time is that of a memmem over `text`.
std::vector<entry_span> find_entry(std::string_view text, std::string_view entry,
                                   bool first_only = false);

// The bytes to put after the read part `text`, in place of a final Ctrl-Z,
// for the reader to read one entry more, `entry`, and every entry before it
// as it was: the last line ended as entry_writer ends it where it needs it.
std::string appended_entry(std::string_view text, std::string_view entry);

// The bytes of the index `text` from `from` on, without the entries
// `spans` (find_entry's, none before `from`), each with its line end: the
// bytes before `from`, then these, read as the entries that were there but
// those.
std::string without_entries(std::string_view text, const std::vector<entry_span>& spans,
                            size_t from = 0);
