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
//
//   zfnquery pick ZFNCMP INDEX KEY [KEYWORD...]
//     narrows as above into a file of its own that has no name, then becomes
//     the zfncmp at the path ZFNCMP, looking KEY up in that file: the
//     streams, the chooser and the status are then zfncmp's. A narrowed jump
//     so costs one process and leaves nothing behind on any way out. SIGTSTP
//     is ignored from the start: the shell functions run this in a command
//     substitution, where no job control could resume a stopped chooser.
//     When it does not get as far as zfncmp it ends with 0 when the index
//     cannot be opened (as zfncmp does), 2 on a usage error, 4 when the
//     index could not be read whole, 5 when there is no room for the
//     narrowed index, and 6 when ZFNCMP cannot be run.
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "lookup/index_reader.h"
#include "lookup/match.h"
#include "query/zfnquery_core.h"

namespace {

enum exit_status { done = 0, not_read = 1, usage = 2, cannot_open = 3 };
// query's answer when the output could not be written whole; narrow ends
// with not_read then, as its callers take any incomplete answer alike.
constexpr int not_written = -1;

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

// Reads INDEX for KEY and answers `what` ("complete" or "narrow") for the
// keywords [kw, kw_end), the narrowed index going to `out`.
int query(const char* what, const char* index, const char* key, char** kw, char** kw_end, int out) {
  try {
    std::vector<char> search(strlen(key) + 1);
    schnipp(search.data(), key);
    keyword_list keywords(std::vector<std::string>(kw, kw_end));

    // Completion puts the names in an order of its own.
    const candidate_order order =
        strcmp(what, "complete") == 0 ? candidate_order::as_read : candidate_order::best_first;
    ranked_list list;
    read_status st = read_index(index, search.data(), list, order);
    if (st == read_status::cannot_open) return cannot_open;
    // Any other failure leaves the list incomplete, and a part of the
    // answer could be the wrong one.
    if (st != read_status::ok) return not_read;
    if (strcmp(what, "complete") == 0) return complete(list, key, keywords);
    return write_narrowed(list, keywords, out) ? done : not_written;
  } catch (const std::bad_alloc&) {
    return not_read;
  }
}

// A file for the narrowed index that no one else can open and that goes
// with its last descriptor: in memory, or else an unnamed file in the
// temporary folder. It stays open across the exec; -1 when there is none.
int unnamed_file() {
  int fd = memfd_create("zfn-narrowed", 0);
  if (fd >= 0) return fd;
  FILE* f = tmpfile();
  return f ? dup(fileno(f)) : -1;
}

int pick(const char* zfncmp, const char* index, char* key, char** kw, char** kw_end) {
  enum { no_index = 0, pick_not_read = 4, no_room = 5, cannot_run = 6 };
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTSTP, &ignore, nullptr);
  int fd = unnamed_file();
  if (fd < 0) return no_room;
  switch (query("narrow", index, key, kw, kw_end, fd)) {
    case done:
      break;
    case cannot_open:
      return no_index;
    case not_written:
      return no_room;
    default:
      return pick_not_read;
  }
  char path[32];
  snprintf(path, sizeof path, "/dev/fd/%d", fd);
  char* args[] = {const_cast<char*>(zfncmp), path, key, nullptr};
  execv(zfncmp, args);
  return cannot_run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && strcmp(argv[1], "pick") == 0)
    return pick(argv[2], argv[3], argv[4], argv + 5, argv + argc);
  if (argc >= 4 && (strcmp(argv[1], "complete") == 0 || strcmp(argv[1], "narrow") == 0)) {
    int st = query(argv[1], argv[2], argv[3], argv + 4, argv + argc, STDOUT_FILENO);
    return st == not_written ? not_read : st;
  }
  fputs(
      "usage: zfnquery complete INDEX WORD [KEYWORD...]\n"
      "       zfnquery narrow INDEX KEY [KEYWORD...]\n"
      "       zfnquery pick ZFNCMP INDEX KEY [KEYWORD...]\n",
      stderr);
  return usage;
}
