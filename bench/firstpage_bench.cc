// Times zfncmp in a pseudo-terminal that answers like a terminal: from its
// start to the first page of the chooser on the screen, against a lookup of
// the same index that delivers one match at once; from Esc to the end of
// the process; and which key a Down whose bytes a slow line cut after the
// ESC turns into, for gaps of several lengths.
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
#include <thread>
#include <vector>

namespace {

using clk = std::chrono::steady_clock;

double ms(clk::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct child {
  pid_t pid = -1;
  int master = -1;
  int result = -1;  // the read end of its standard error
  std::string seen;
  size_t answered = 0;  // how far its requests for the terminal's attributes are answered
};

// Starts zfncmp on a fresh 80x25 terminal; standard output is thrown away,
// standard error comes back on a pipe.
child spawn(const char* zfncmp, const char* index, const char* key) {
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  int err[2];
  if (pipe(err) != 0) abort();
  child c;
  c.pid = forkpty(&c.master, nullptr, nullptr, &ws);
  if (c.pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(err[1], 2);
    char* argv[] = {const_cast<char*>(zfncmp), const_cast<char*>(index), const_cast<char*>(key),
                    nullptr};
    char* envp[] = {const_cast<char*>("TERM=xterm-256color"), const_cast<char*>("LANG=C.UTF-8"),
                    nullptr};
    execve(zfncmp, argv, envp);
    _exit(127);
  }
  close(err[1]);
  c.result = err[0];
  return c;
}

// Answers each request for the terminal's attributes seen so far, as a
// terminal does.
void answer(child& c) {
  for (size_t at; (at = c.seen.find("\033[c", c.answered)) != std::string::npos;) {
    (void)!write(c.master, "\033[?1;2c", 7);
    c.answered = at + 3;
  }
}

// Reads what the terminal shows for up to timeout_ms, until `until`
// appears among what came after `from` (or, when until is null, until the
// program closes it), answering requests when told to. False on timeout.
bool read_until(child& c, const char* until, bool answering = true, int timeout_ms = 10000,
                size_t from = 0) {
  auto end = clk::now() + std::chrono::milliseconds(timeout_ms);
  char buf[4096];
  for (;;) {
    if (until && c.seen.find(until, from) != std::string::npos) return true;
    int left = int(std::chrono::ceil<std::chrono::milliseconds>(end - clk::now()).count());
    if (left <= 0) return false;
    pollfd p{c.master, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) return false;
    ssize_t n = read(c.master, buf, sizeof buf);
    if (n <= 0) return until == nullptr;
    c.seen.append(buf, size_t(n));
    if (answering) answer(c);
  }
}

// Waits for the end; returns the status, and what came on standard error.
int finish(child& c, std::string* delivered = nullptr) {
  int status = 0;
  waitpid(c.pid, &status, 0);
  read_until(c, nullptr);
  close(c.master);
  char buf[4096];
  for (ssize_t n; (n = read(c.result, buf, sizeof buf)) > 0;)
    if (delivered) delivered->append(buf, size_t(n));
  close(c.result);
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

// The bottom right corner of the frame: the last character of a page.
const char* corner = "\xe2\x94\x98";

// Sends ESC, waits gap_ms as a slow line would, sends the rest of Down and
// only then answers what zfncmp asked meanwhile (the line keeps the order),
// then picks the first of the page. True when that is the tenth candidate:
// the Down was read as Down.
bool split_down(const char* zfncmp, const char* index, const char* many, int gap_ms,
                const std::string& tenth) {
  child c = spawn(zfncmp, index, many);
  if (!read_until(c, corner)) {
    kill(c.pid, SIGTERM);
    finish(c);
    return false;
  }
  size_t page_one = c.seen.size();
  (void)!write(c.master, "\033", 1);
  read_until(c, "\001", false, gap_ms);
  (void)!write(c.master, "[B", 2);
  answer(c);
  // Page two, or nothing more when the ESC was taken for Esc.
  read_until(c, corner, true, 2000, page_one);
  (void)!write(c.master, "\r", 1);
  std::string delivered;
  finish(c, &delivered);
  return delivered == tenth;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 6) {
    fprintf(stderr, "usage: %s ZFNCMP INDEX MANY_KEY ONE_KEY [RUNS]\n", argv[0]);
    return 2;
  }
  const char *zfncmp = argv[1], *index = argv[2], *many = argv[3], *one = argv[4];
  int runs = argc == 6 ? atoi(argv[5]) : 21;

  figures lookup, page, esc;
  std::string tenth;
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
    if (!read_until(c, corner)) {
      fprintf(stderr, "no page was drawn\n");
      kill(c.pid, SIGTERM);
      finish(c);
      return 1;
    }
    auto t3 = clk::now();
    (void)!write(c.master, "\033", 1);
    while (waitpid(c.pid, &status, WNOHANG) == 0) read_until(c, "\001", true, 1);
    auto t4 = clk::now();
    read_until(c, nullptr);
    close(c.master);
    close(c.result);
    if (i == 0) {
      // The tenth candidate, for the split keys below: Down, then Enter.
      c = spawn(zfncmp, index, many);
      read_until(c, corner);
      size_t page_one = c.seen.size();
      (void)!write(c.master, "\033[B", 3);
      read_until(c, corner, true, 10000, page_one);
      (void)!write(c.master, "\r", 1);
      finish(c, &tenth);
      continue;
    }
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

  if (tenth.empty()) {
    printf("fewer than ten candidates for %s: no split keys\n", many);
    return 0;
  }
  printf("Down cut after its ESC by a slow line, the rest G ms later\n");
  int split_runs = std::max(1, runs / 3);
  for (int gap : {0, 5, 10, 20, 50, 100, 300}) {
    int down = 0;
    for (int i = 0; i < split_runs; ++i) down += split_down(zfncmp, index, many, gap, tenth);
    printf("  G = %3d ms: read as Down %d of %d times\n", gap, down, split_runs);
  }
  return 0;
}
