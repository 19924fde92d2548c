// A seeded model of the directory trees of a few disks, written out as an
// index: one full path a line, backslashes, drive prefixes, CR LF line ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A key whose outcome the index is built to give, and the number of written
// lines whose last component holds it (ASCII case folded), as counted.
struct planted_key {
  std::string what;  // "none", "one" or "many"
  std::string key;
  uint64_t matches;
};

// Figures on what was written, to show the index looks like a real disk.
struct disk_stats {
  uint64_t lines = 0;
  uint64_t bytes = 0;        // line ends included
  uint64_t high_bytes = 0;   // bytes of 128 and above
  uint64_t high_lines = 0;   // lines holding such a byte
  uint64_t lower_lines = 0;  // lines with letters but no upper-case one
  uint64_t length[5] = {};   // path length <30, 30-59, 60-89, 90-120, >120
  uint64_t depth[12] = {};   // components below the drive: 0..10, 11 and more
  std::vector<planted_key> keys;
};

// Writes `lines` index lines to `out`; the same `seed` and `lines` give the
// same bytes. `many` is how many lines the "many" key is planted in (it must
// be well below `lines`). `small` gives every directory few children, so a
// few hundred lines still span several disks. Returns false if writing failed.
bool write_disk(FILE* out, uint64_t lines, uint64_t seed, uint64_t many, bool small,
                disk_stats& stats);
