// Checks the fast index reader against the plain reference on one input.
#pragma once

#include <string>
#include <string_view>

// `input` holds a directory argument and an index body: the bytes before its
// first NUL are the argument, the bytes after it the body; an input without
// a NUL is all body, with an empty argument.
//
// The ways the fast reader is given the body: from a memory file through
// several read buffer sizes, the smallest one included, and from a pipe that
// hands it the body in short pieces. `sample` takes three of them, picked by
// the input, so that a fuzzer runs fast and still meets every way over many
// inputs; `all` takes each one.
enum class ways { sample, all };

// Returns an empty string when the fast reader, read each of the ways `how`
// says, gives exactly the reference's candidates, weights and order.
// Otherwise returns a description of the first difference, naming how the
// body was read.
std::string check_reader(std::string_view input, ways how);
