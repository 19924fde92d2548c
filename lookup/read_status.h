// How a reading of the index ended.
#pragma once

enum class read_status {
  ok,             // every line was read
  cannot_open,    // missing, unreadable, a directory or a device
  out_of_memory,  // the list could not hold every candidate
  read_error,     // the index could not be read to its end (an I/O error, a
                  // file system gone away, a file cut short while read)
};
