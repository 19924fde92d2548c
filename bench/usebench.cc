// usebench: the record of use under simulated visits, and a record made
// for the lookup's benchmark.
//   usebench year INDEX VISITS
//     VISITS visits over a year to directories of INDEX, the user's
//     working set drifting as projects come and go, and the same number to
//     a new directory each; folded every 256 visits, as the shells' hook
//     has them folded. Prints the record's size on disk and the
//     directories it keeps, each quarter.
//   usebench make INDEX DIRS
//     the record of INDEX made anew with DIRS of its directories, each
//     entered a few times in the last weeks. INDEX has paths from the root
//     (bench/use_bench.sh makes one of the generated index).
//   usebench lookup ZFNCMP INDEX KEY RUNS
//     ZFNCMP INDEX KEY without the record and with it (ZFN_USE naming it),
//     in turns, RUNS times each after a warm-up; prints the medians of the
//     wall and processor times and the difference, in ms.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/timed_run.h"
#include "use/use_fold.h"
#include "use/use_record.h"
#include "use/use_score.h"

namespace {

constexpr double day = 24 * 3600.0;

// The directories of the index, as the shell names them, `n` of them drawn
// at random (all of them when n is 0). The generated indexes name drives
// ("C:\\OS2"): such a line stands for the directory /C/OS2.
std::vector<std::string> dirs_of(const char* index, size_t n, std::mt19937& rng) {
  std::ifstream in(index, std::ios::binary);
  std::vector<std::string> all;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 2 && line[1] == ':' && line[2] == '\\') line = "\\" + line.erase(1, 1);
    if (line.empty() || line[0] != '\\') continue;
    for (char& c : line)
      if (c == '\\') c = '/';
    all.push_back(line);
  }
  if (n == 0 || n >= all.size()) return all;
  std::shuffle(all.begin(), all.end(), rng);
  all.resize(n);
  return all;
}

long size_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// Appends `lines` to the log and gives it the time `t`, as the shell would
// have written them up to then.
void append(const std::string& log, const std::vector<std::string>& lines, double t) {
  {
    std::ofstream out(log, std::ios::app | std::ios::binary);
    for (const std::string& l : lines) out << l << '\n';
  }
  timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(t), 0}};
  utimensat(AT_FDCWD, log.c_str(), times, 0);
}

// The record beside `index`, removed.
void clear(const std::string& index) {
  for (const std::string& f : {visits_path(index), folded_path(visits_path(index))})
    unlink(f.c_str());
}

void year(const char* source, long visits) {
  std::mt19937 rng(18);
  const std::vector<std::string> universe = dirs_of(source, 50000, rng);
  char folder[] = "/tmp/usebench_XXXXXX";
  if (!mkdtemp(folder)) return;
  const std::string index = std::string(folder) + "/index";
  const double start = 1.8e9, span = 365 * day;
  printf("%-44s %10s %12s %12s %8s\n", "100,000 visits over a year", "visits", "sums, bytes",
         "log, bytes", "dirs");
  for (const bool drifting : {true, false}) {
    clear(index);
    make_log(index);
    const std::string log = visits_path(index);
    // Zipf's law over a working set of 2,000, whose first 200 change by a
    // few each day; or a directory never entered before, each visit.
    std::vector<size_t> rank(2000);
    for (size_t i = 0; i < rank.size(); ++i) rank[i] = i;
    std::vector<double> weight(rank.size());
    for (size_t i = 0; i < weight.size(); ++i) weight[i] = 1.0 / double(i + 1);
    std::discrete_distribution<size_t> zipf(weight.begin(), weight.end());
    std::vector<std::string> batch;
    int last_day = 0;
    for (long v = 1; v <= visits; ++v) {
      const double t = start + span * double(v) / double(visits);
      const int d = int((t - start) / day);
      for (; last_day < d; ++last_day)
        for (int k = 0; k < 4; ++k) rank[rng() % 200] = rng() % universe.size();
      batch.push_back(drifting ? universe[rank[zipf(rng)]] : universe[v % universe.size()]);
      if (batch.size() == 256 || v == visits) {
        append(log, batch, t);
        batch.clear();
        fold_visits(index, 0, 0, t);
      }
      if (v % (visits / 4) == 0) {
        const auto record = use_record::open(log, t);
        printf("%-44s %10ld %12ld %12ld %8zu\n",
               drifting ? "a working set that drifts" : "a new directory each visit", v,
               size_of(folded_path(log)), size_of(log), record->size());
      }
    }
  }
  clear(index);
  unlink((index + ".lock").c_str());
  rmdir(folder);
}

int make(const char* index, size_t dirs) {
  std::mt19937 rng(10);
  const std::vector<std::string> chosen = dirs_of(index, dirs, rng);
  clear(index);
  if (!make_log(index)) return 1;
  const double now = clock_now();
  // Each entered one to four times, over the last four weeks, in batches.
  std::vector<std::string> batch;
  for (size_t i = 0; i < chosen.size(); ++i)
    for (unsigned k = 0; k <= rng() % 4; ++k) batch.push_back(chosen[i]);
  std::shuffle(batch.begin(), batch.end(), rng);
  const size_t parts = 28;
  for (size_t p = 0; p < parts; ++p) {
    const size_t from = batch.size() * p / parts, to = batch.size() * (p + 1) / parts;
    const double t = now - (parts - 1 - p) * day;
    append(visits_path(index), std::vector<std::string>(batch.begin() + from, batch.begin() + to),
           t);
    if (fold_visits(index, 0, 0, t) == fold_outcome::failed) return 1;
  }
  printf("%zu directories in %s\n", use_record::open(visits_path(index), now)->size(),
         folded_path(visits_path(index)).c_str());
  return 0;
}

int lookup(const char* zfncmp, const char* index, const char* key, int runs) {
  const std::string use = visits_path(index);
  command plain, used;
  plain.args = used.args = {zfncmp, index, key};
  for (int i = 0; i <= runs; ++i) {
    unsetenv("ZFN_USE");
    if (!run(plain, i > 0)) return 1;
    setenv("ZFN_USE", use.c_str(), 1);
    if (!run(used, i > 0)) return 1;
  }
  unsetenv("ZFN_USE");
  const double a = median(plain.secs) * 1e3, b = median(used.secs) * 1e3;
  printf("%-12s %10.2f %10.2f %+10.2f %10.2f %10.2f\n", key, a, b, b - a, median(plain.cpu) * 1e3,
         median(used.cpu) * 1e3);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (argc == 4 && what == "year") {
    year(argv[2], atol(argv[3]));
    return 0;
  }
  if (argc == 4 && what == "make") return make(argv[2], atol(argv[3]));
  if (argc == 6 && what == "lookup") return lookup(argv[2], argv[3], argv[4], atoi(argv[5]));
  fprintf(stderr,
          "usage: usebench year INDEX VISITS | make INDEX DIRS | lookup ZFNCMP INDEX KEY RUNS\n");
  return 2;
}
