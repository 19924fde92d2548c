// The checksum that tells a table of names as it was written from one that
// was damaged since.
#pragma once

#include <cstddef>
#include <cstdint>

// A 64-bit hash of data[0, n), four words at a time, at about the speed of
// reading the bytes from memory. Any change of the bytes changes it but for
// a chance of one in 2^64.
uint64_t checksum(const void* data, size_t n, uint64_t seed = 0);
