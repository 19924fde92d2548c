// Times zfncmp in a pseudo-terminal: from its start to the first page of the
// chooser on the screen, against a lookup of the same index that delivers
// one match at once, and from Esc to the end of the process.
//
// usage: firstpage_bench ZFNCMP INDEX MANY_KEY ONE_KEY [RUNS]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using clk = std::chrono::steady_clock;

double ms(clk::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct child {
  pid_t pid = -1;
  int master = -1;
};

// Starts zfncmp on a fresh 80x25 terminal, its outputs thrown away.
child spawn(const char* zfncmp, const char* index, const char* key) {
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  child c;
  c.pid = forkpty(&c.master, nullptr, nullptr, &ws);
  if (c.pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    char* argv[] = {const_cast<char*>(zfncmp), const_cast<char*>(index), const_cast<char*>(key),
                    nullptr};
    char* envp[] = {const_cast<char*>("TERM=xterm-256color"), const_cast<char*>("LANG=C.UTF-8"),
                    nullptr};
    execve(zfncmp, argv, envp);
    _exit(127);
  }
  return c;
}

// Reads what the terminal shows until `until` appears (or, when null, until
// the program closes it).
bool read_until(int master, const char* until) {
  std::string seen;
  char buf[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return until == nullptr;
    seen.append(buf, size_t(n));
    if (until && seen.find(until) != std::string::npos) return true;
  }
}

int finish(child& c) {
  int status = 0;
  waitpid(c.pid, &status, 0);
  read_until(c.master, nullptr);
  close(c.master);
  return status;
}

struct figures {
  std::vector<double> v;
  double median() {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  double min() { return *std::min_element(v.begin(), v.end()); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 6) {
    fprintf(stderr, "usage: %s ZFNCMP INDEX MANY_KEY ONE_KEY [RUNS]\n", argv[0]);
    return 2;
  }
  const char *zfncmp = argv[1], *index = argv[2], *many = argv[3], *one = argv[4];
  int runs = argc == 6 ? atoi(argv[5]) : 21;
  // The bottom right corner of the frame: the last character of the page.
  const char* corner = "\xe2\x94\x98";

  figures lookup, page, esc;
  for (int i = 0; i <= runs; ++i) {  // run 0 warms the page cache
    auto t0 = clk::now();
    child c = spawn(zfncmp, index, one);
    int status = finish(c);
    auto t1 = clk::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) {
      fprintf(stderr, "the one-match lookup ended with %d\n", status);
      return 1;
    }

    auto t2 = clk::now();
    c = spawn(zfncmp, index, many);
    if (!read_until(c.master, corner)) {
      fprintf(stderr, "no page was drawn\n");
      kill(c.pid, SIGTERM);
      finish(c);
      return 1;
    }
    auto t3 = clk::now();
    (void)!write(c.master, "\033", 1);
    waitpid(c.pid, &status, 0);
    auto t4 = clk::now();
    read_until(c.master, nullptr);
    close(c.master);
    if (i == 0) continue;
    lookup.v.push_back(ms(t1 - t0));
    page.v.push_back(ms(t3 - t2));
    esc.v.push_back(ms(t4 - t3));
  }

  printf("zfncmp on %s, 80x25 pseudo-terminal, TERM=xterm-256color, %d runs\n", index, runs);
  printf("                                    median      min\n");
  std::string label = std::string("lookup alone, key ") + one;
  printf("  %-30s %8.2f ms %8.2f ms\n", label.c_str(), lookup.median(), lookup.min());
  label = std::string("first page drawn, key ") + many;
  printf("  %-30s %8.2f ms %8.2f ms\n", label.c_str(), page.median(), page.min());
  printf("  %-30s %8.2f ms (difference of the medians)\n", "the chooser's share",
         page.median() - lookup.median());
  printf("  %-30s %8.2f ms %8.2f ms\n", "Esc to the end of the process", esc.median(), esc.min());
  return 0;
}
