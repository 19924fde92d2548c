// zfnquery: what the shell functions and the completion files ask of the
// index, read by the lookup's own reader.
//
//   zfnquery complete INDEX WORD [KEYWORD...]
//     prints the last components of the entries that begin with WORD (ASCII
//     letters without case) and whose path above holds the keywords, each
//     once, ordered by bytes, one a line.
//   zfnquery narrow INDEX KEY [KEYWORD...]
//     writes the entries that are candidates for KEY (cut and folded as
//     zfncmp takes its directory argument) and whose path above the last
//     component holds each KEYWORD in turn, as an index that zfncmp reads
//     back as exactly those entries.
//
// Exit status: 0 done (the output may be empty); 1 the index could not be
// read whole (a read error, no memory) and nothing was written, or the output
// could not be written whole; 2 a usage error; 3 the index cannot be opened
// (missing, unreadable, not a file or pipe).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "frontend/zfnquery_core.h"
#include "lookup/index_reader.h"
#include "lookup/match.h"

namespace {

enum exit_status { done = 0, not_read = 1, usage = 2, cannot_open = 3 };

int complete(const ranked_list& list, const char* word, const keyword_list& keywords) {
  std::vector<std::string_view> names = completions(list, word, keywords);
  // A name never holds a line feed and is never empty, so one a line is
  // enough for the shells to read them back.
  for (std::string_view name : names) {
    fwrite(name.data(), 1, name.size(), stdout);
    putc('\n', stdout);
  }
  return fflush(stdout) == 0 && !ferror(stdout) ? done : not_read;
}

}  // namespace

int main(int argc, char** argv) {
  bool completing = argc >= 4 && strcmp(argv[1], "complete") == 0;
  if (!completing && !(argc >= 4 && strcmp(argv[1], "narrow") == 0)) {
    fputs(
        "usage: zfnquery complete INDEX WORD [KEYWORD...]\n"
        "       zfnquery narrow INDEX KEY [KEYWORD...]\n",
        stderr);
    return usage;
  }
  try {
    std::vector<char> search(strlen(argv[3]) + 1);
    schnipp(search.data(), argv[3]);
    keyword_list keywords(std::vector<std::string>(argv + 4, argv + argc));

    ranked_list list;
    read_status st = read_index(argv[2], search.data(), list);
    if (st == read_status::cannot_open) return cannot_open;
    // Any other failure leaves the list incomplete, and a part of the
    // answer could be the wrong one.
    if (st != read_status::ok) return not_read;
    if (completing) return complete(list, argv[3], keywords);
    return write_narrowed(list, keywords, STDOUT_FILENO) ? done : not_read;
  } catch (const std::bad_alloc&) {
    return not_read;
  }
}
