// tablebench: one of the things the table of names answers, as a process of
// its own, so that `turns` times it as a user would meet it:
//   tablebench page INDEX KEY      the lookup's first page of nine
//   tablebench complete INDEX WORD the names completion offers
//   tablebench holds INDEX LINE    whether the index holds LINE
//   tablebench learn INDEX LINE    LINE and this process's id, checked and
//                                  appended as the learner appends, the
//                                  table kept true
// Status 0 when it worked and the table answered, else 1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lookup/match.h"
#include "names/table_lookup.h"
#include "names/table_query.h"
#include "names/table_writer.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: tablebench page|complete|holds|learn INDEX ARG\n");
    return 2;
  }
  const std::string what = argv[1];
  const char* index = argv[2];
  if (what == "page") {
    std::vector<char> key(strlen(argv[3]) + 1);
    schnipp(key.data(), argv[3]);
    std::unique_ptr<candidate_pages> pages;
    bool through_table = false;
    if (look_up(index, key.data(), pages, &through_table) != read_status::ok || !through_table)
      return 1;
    const int n = pages->count_upto(10);
    if (n < 0 || (n && !pages->page(0, std::min(n, 9)))) return 1;
    printf("%s%d candidates\n", n > 9 ? "more than " : "", std::min(n, 9));
    return 0;
  }
  if (what == "complete") {
    return table_completions(index, argv[3],
                             [](std::string_view name) {
                               fwrite(name.data(), 1, name.size(), stdout);
                               putc('\n', stdout);
                             })
               ? 0
               : 1;
  }
  std::string line = argv[3];
  if (what == "learn") {
    line.push_back('\\');
    line.append(std::to_string(getpid()));
  }
  auto held = table_holds_entry(index, line);
  if (!held) return 1;
  if (what == "holds") return *held ? 0 : 1;
  if (*held) return 1;
  struct stat before, after;
  int fd = open(index, O_WRONLY | O_APPEND | O_CLOEXEC);
  line += '\n';
  bool ok = fd >= 0 && fstat(fd, &before) == 0 &&
            write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
            fstat(fd, &after) == 0;
  if (fd >= 0) close(fd);
  return ok && table_after_change(index, before, after, before.st_size) == table_change::kept ? 0
                                                                                              : 1;
}
