// genindex: writes a seeded index that looks like a real disk, with keys of
// known outcome, and prints those keys and figures on what it wrote.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/disk.h"

namespace {

// Turns down an empty string, trailing text as in 12x and a value too large, and then leaves v as
// it was.
bool parse(const char* s, uint64_t& v) {
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it, so an old value would look like a
  // failure.
  errno = 0;
  unsigned long long n = strtoull(s, &end, 10);
  if (errno != 0 || end == s || *end != 0 || s[0] == '-') return false;
  v = n;
  return true;
}

double pct(uint64_t part, uint64_t whole) {
  return whole ? 100.0 * part / whole : 0;
}

void report(FILE* f, const disk_stats& s) {
  fprintf(f, "lines %llu\nbytes %llu\n", (unsigned long long)s.lines, (unsigned long long)s.bytes);
  for (const planted_key& k : s.keys)
    fprintf(f, "key %s %s %llu\n", k.what.c_str(), k.key.c_str(), (unsigned long long)k.matches);
  fprintf(f, "# lines with bytes >= 128: %.1f%% (%.2f%% of bytes)\n", pct(s.high_lines, s.lines),
          pct(s.high_bytes, s.bytes));
  fprintf(f, "# lines all in lower case: %.1f%%\n", pct(s.lower_lines, s.lines));
  // Has to keep the order of the groups that write_disk() counts in length.
  static const char* const lengths[] = {"<30", "30-59", "60-89", "90-120", ">120"};
  fprintf(f, "# path length:");
  for (int i = 0; i < 5; ++i) fprintf(f, " %s %.1f%%", lengths[i], pct(s.length[i], s.lines));
  fprintf(f, "\n# depth below the drive:");
  for (int i = 0; i < 12; ++i)
    fprintf(f, " %d%s %.1f%%", i, i == 11 ? "+" : "", pct(s.depth[i], s.lines));
  fprintf(f, "\n");
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t lines = 0, seed = 1, many = 300;
  bool small = argc > 1 && strcmp(argv[1], "-s") == 0;
  // Shifting the arguments gives LINES, OUT, SEED and MANY the same places with and without -s.
  if (small) {
    --argc;
    ++argv;
  }
  // parse() runs only for arguments that are there, so seed and many otherwise keep their
  // defaults. With 300 names, 601 lines are refused (601 / 2 is 300) and 602 accepted.
  if (argc < 3 || argc > 5 || !parse(argv[1], lines) || (argc > 3 && !parse(argv[3], seed)) ||
      (argc > 4 && !parse(argv[4], many)) || many >= lines / 2) {
    fprintf(stderr,
            "usage: genindex [-s] LINES OUT [SEED [MANY]]\n"
            "  writes LINES index lines to OUT (- for standard output) and prints the keys:\n"
            "  'none' matches no line, 'one' exactly one, 'many' MANY lines (default 300,\n"
            "  below LINES / 2). -s makes a small disk: few children to each directory.\n");
    return 2;
  }
  bool to_stdout = strcmp(argv[2], "-") == 0;
  FILE* out = to_stdout ? stdout : fopen(argv[2], "wb");
  if (!out) {
    fprintf(stderr, "genindex: cannot write %s: %s\n", argv[2], strerror(errno));
    return 1;
  }
  // Static, as stdout keeps the buffer until the program exits, after main has returned.
  static char buf[1 << 20];
  setvbuf(out, buf, _IOFBF, sizeof buf);
  disk_stats stats;
  bool ok = write_disk(out, lines, seed, many, small, stats);
  if (!to_stdout && fclose(out) != 0) ok = false;
  if (!ok) {
    fprintf(stderr, "genindex: writing %s failed\n", argv[2]);
    return 1;
  }
  // With the index on standard output the report must go elsewhere, or it would mix with the
  // lines.
  report(to_stdout ? stderr : stdout, stats);
  return 0;
}
