// Checks the fast index reader against the plain reference on one input.
#pragma once

#include <string>
#include <string_view>

// `input` holds a directory argument and an index body: the bytes before its
// first NUL are the argument, the bytes after it the body; an input without
// a NUL is all body, with an empty argument.
//
// The ways the fast reader is given the body: as a stream cut into pieces of
// many sizes through read buffers of many sizes, the smallest one included;
// in parts split anywhere, read one after the other or on threads; from a
// real file, a real pipe that hands it over in short pieces, and a real
// mapping; as a stream that fails part-way, which must deliver nothing; and
// through the table of names of a part of it, the rest appended as the
// learner appends lines, which must give what reading the whole gives.
// `sample` takes a few of them, picked by the input (the table always, the
// operating system's other ways for about one input in a hundred), so that a fuzzer runs fast and
// still meets every way over many inputs; `all` takes each one.
enum class ways { sample, all };

// Returns an empty string when the fast reader, read each of the ways `how`
// says, gives exactly the reference's candidates, weights and order.
// Otherwise returns a description of the first difference, naming how the
// body was read.
std::string check_reader(std::string_view input, ways how);
