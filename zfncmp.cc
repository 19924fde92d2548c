// zfncmp: the matching back end of zfn. Finds the indexed directories whose
// last component holds the key and hands the one the user wants back to the
// front end on standard error.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "banner/banner.h"
#include "chooser/chooser.h"
#include "chooser/console/console.h"
#include "lookup/candidate_pages.h"
#include "lookup/match.h"
#include "names/table_lookup.h"
#include "use/use_record.h"
#include "use/use_score.h"

namespace {

// A caller may start us with standard input, output or error closed. The
// next file opened would take its number, and the path written for the
// caller would go to the terminal raw. Each closed one reads and writes
// /dev/null instead.
void fill_closed_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  fill_closed_streams();
  if (argc == 2) {
    if (strcmp(argv[1], "copyright") == 0) write_banner(stdout);
    return 0;
  }
  if (argc != 3) return 0;
  // Looks only: the terminal stays as it is unless the chooser runs.
  v_init();

  // The key is as long as the argument's last component: a key longer than
  // any entry simply matches nothing.
  std::vector<char> search(strlen(argv[2]) + 1);
  schnipp(search.data(), argv[2]);
  std::unique_ptr<candidate_pages> pages;

  // The front end names the record of use when the ties are to go by it;
  // without it, they go by the paths' bytes.
  std::unique_ptr<use_record> record;
  const char* use = getenv("ZFN_USE");
  read_status status = read_status::out_of_memory;
  try {
    if (use && *use) record = use_record::open(use, clock_now());
    std::unique_ptr<candidate_pages> found;
    status = look_up(argv[1], search.data(), found, nullptr, 0, record.get());
    pages = std::move(found);
  } catch (const std::bad_alloc&) {
  }
  switch (status) {
    case read_status::cannot_open:
      return 0;
    case read_status::out_of_memory:
    case read_status::read_error:
      // An incomplete list could deliver the wrong directory: deliver none.
      return 1;
    case read_status::ok:
      break;
  }

  // The pages hold the candidates alone; a second one is enough to know
  // that the chooser is to show them.
  char path[max_path + 1] = "";
  const int paths = pages->count_upto(2);
  if (paths < 0) return 1;  // the index changed while it was read
  if (paths == 0) {
    fputs("No directories...\n", stdout);
    return 1;
  }
  if (paths == 1) {
    const wgtpth* wp = pages->page(0, 1);
    if (!wp) return 1;
    strcpy(path, wp[0].path);
  } else {
    const char* why = nullptr;
    if (choose(*pages, path, &why) == choice::unavailable) {
      // Standard error carries the result and nothing else.
      printf("%s\n", why);
      return 1;
    }
  }

  fputs(path, stderr);
  return 1;
}
