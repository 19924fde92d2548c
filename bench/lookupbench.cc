// lookupbench: times one lookup against the cost of reading the index
// (wc -l) and of the searches a user would script (grep, ripgrep), and
// prints one row.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/timed_run.h"
#include "lookup/index_reader.h"

int main(int argc, char** argv) {
  int runs = argc >= 6 ? atoi(argv[5]) : 0;
  if (argc < 6 || argc > 7 || runs < 1) {
    fprintf(stderr,
            "usage: lookupbench ZFNCMP INDEX KEY LABEL RUNS [BEFORE]\n"
            "  after one warm-up run each, runs ZFNCMP INDEX KEY, wc -l INDEX,\n"
            "  LC_ALL=C grep -c -F -i KEY INDEX and rg -c -F -i KEY INDEX in turn RUNS\n"
            "  times (and BEFORE INDEX KEY, another zfncmp, when given) and prints one\n"
            "  row: LABEL, the medians in ms, zfncmp/wc, zfncmp/rg, the threads zfncmp\n"
            "  reads the index on, its median processor time in ms and its peak KiB,\n"
            "  then BEFORE's median and zfncmp/BEFORE.\n");
    return 2;
  }
  const char* index = argv[2];
  const char* key = argv[3];
  struct stat st;
  if (stat(index, &st) != 0) {
    fprintf(stderr, "lookupbench: %s: %s\n", index, strerror(errno));
    return 1;
  }
  std::vector<command> cmds(argc == 7 ? 5 : 4);
  cmds[0].args = {argv[1], index, key};
  cmds[1].args = {"wc", "-l", index};
  cmds[2].args = {"grep", "-c", "-F", "-i", key, index};
  cmds[2].c_locale = true;
  cmds[3].args = {"rg", "-c", "-F", "-i", key, index};
  if (argc == 7) cmds[4].args = {argv[6], index, key};
  // grep stops at the first match when its output is /dev/null, so the
  // tools write to a real file and only zfncmp's streams are thrown away.
  char out[] = "/tmp/lookupbench.XXXXXX";
  int fd = mkstemp(out);
  if (fd < 0) {
    fprintf(stderr, "lookupbench: cannot make a file in /tmp: %s\n", strerror(errno));
    return 1;
  }
  close(fd);
  cmds[1].out = cmds[2].out = cmds[3].out = out;
  bool ok = true;
  for (command& c : cmds) ok = ok && run(c, false);
  // Taking turns spreads any drift of the machine over all of them alike.
  for (int i = 0; i < runs; ++i)
    for (command& c : cmds) ok = ok && run(c, true);
  unlink(out);
  if (!ok) return 1;
  double zfn = median(cmds[0].secs), wc = median(cmds[1].secs), grep = median(cmds[2].secs),
         rg = median(cmds[3].secs);
  printf("%-22s %9.1f %9.1f %9.1f %9.1f %7.2f %7.2f %7d %7.1f %8ld", argv[4], zfn * 1e3, wc * 1e3,
         grep * 1e3, rg * 1e3, zfn / wc, zfn / rg, reading_threads(st.st_size),
         median(cmds[0].cpu) * 1e3, cmds[0].peak_kib);
  if (argc == 7) {
    double before = median(cmds[4].secs);
    printf(" %9.2f %7.2f", before * 1e3, zfn / before);
  }
  printf("\n");
  return 0;
}
