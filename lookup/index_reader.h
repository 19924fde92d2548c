// Reading the index file into the ranked list of candidates.
#pragma once

#include <sys/stat.h>

#include <cstddef>

#include "lookup/index_source.h"
#include "lookup/ranked_list.h"
#include "lookup/read_status.h"

constexpr size_t default_read_buffer = 256 * 1024;

// Below this, reading an index costs less than setting up a mapping.
constexpr off_t min_mapped_bytes = off_t{1} << 20;

// Reads the index `filename` (a file or a FIFO, which is not waited for:
// without a writer it is an empty index) line by line, weighs each
// entry against the key `search` (cut and folded by schnipp, any length) and
// adds every candidate to `list`, in the order asked for. Entries that are no
// candidate are weighed and dropped: nothing of them is ever shown. Returns
// ok, cannot_open (nothing read), out_of_memory or read_error; after the
// last two the list is empty: it might lack the very directory sought.
read_status read_index(const char* filename, const char* search, ranked_list& list,
                       candidate_order order = candidate_order::best_first);

// Opens the index `filename` for reading as read_index does (a regular file
// or a FIFO, not waited for) and puts its fstat in `st`. Returns the
// descriptor, the caller's to close, or -1 when it cannot be opened or is
// neither.
int open_index(const char* filename, struct stat& st);

// The same over an open descriptor of any kind, which stays open. A regular
// file big enough to gain by it is mapped and read in parts on several
// threads (see read_index_parts); anything else, and a file that cannot be
// mapped, is read as a stream from the current offset.
read_status read_index_fd(int fd, const char* search, ranked_list& list,
                          candidate_order order = candidate_order::best_first);

// The regular file `fd`, as `at_open` (its fstat) shows it, read as a
// stream from its current offset, as read_index_fd reads a file too small
// to map. Returns read_error, with the list empty, when the bytes read are
// not the file as `at_open` shows it: fewer or more than its size from that
// offset, or the file's size, modification or change time moved meanwhile.
read_status read_file_streamed(int fd, const struct stat& at_open, const char* search,
                               ranked_list& list,
                               candidate_order order = candidate_order::best_first);

// How many threads read_index_fd reads a regular file of `file_size` bytes
// on, on this machine (for reports).
int reading_threads(size_t file_size);

// The streaming reader: the same over the bytes of `in`, taken in reads of
// at most `buffer_size` bytes (at least max_path + 2); lines longer than that
// are taken piece by piece without holding them whole. Time is linear in the
// bytes read, whatever the key. A read that fails ends the reading with
// read_error.
read_status read_index_from(index_source& in, const char* search, ranked_list& list,
                            size_t buffer_size = default_read_buffer,
                            candidate_order order = candidate_order::best_first);
