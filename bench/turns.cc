// turns: runs several commands in turns, each once to warm up and then RUNS
// times, and prints for each, in the order given, its median wall time in
// ms and its peak resident memory in KiB, on one line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/timed_run.h"

int main(int argc, char** argv) {
  int runs = argc > 2 ? atoi(argv[1]) : 0;
  if (runs < 1) {
    fprintf(stderr,
            "usage: turns RUNS CMD [ARG...] [::: CMD [ARG...]]...\n"
            "  prints MEDIAN_MS PEAK_KIB for each command, in turns run RUNS times\n");
    return 2;
  }
  std::vector<command> cmds(1);
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], ":::") == 0)
      cmds.emplace_back();
    else
      cmds.back().args.push_back(argv[i]);
  }
  bool ok = true;
  for (command& c : cmds) ok = ok && !c.args.empty() && run(c, false);
  // Taking turns spreads any drift of the machine over all of them alike.
  for (int i = 0; i < runs && ok; ++i)
    for (command& c : cmds) ok = ok && run(c, true);
  if (!ok) return 1;
  for (size_t i = 0; i < cmds.size(); ++i)
    printf("%s%.2f %ld", i ? " " : "", median(cmds[i].secs) * 1e3, cmds[i].peak_kib);
  printf("\n");
  return 0;
}
