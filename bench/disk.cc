/*
 * Makes up directory trees from a seeded random sequence and streams them as index lines, one path
 * at a time, without holding the trees in memory. run() starts one volume after another; dir()
 * adds a component to the shared path_, writes the line and lets children() recurse by the
 * directory's kind. done() ends the whole walk at the wanted line count or on a write error. Names
 * for the known keys are planned up front and take the place of drawn names as the line count
 * reaches them.
 */
#include "bench/disk.h"

#include <algorithm>
#include <cstring>

#include "bench/names.h"

namespace {

// The keys are kept out of every drawn name, so only the planted lines hold
// them and their outcomes are known exactly.
const char* const key_none = "xyzzy42";
const char* const key_one = "quartzfeld";
const char* const key_many = "nightly";

// splitmix64: small, fast, and the same sequence on every platform, which
// the distributions of <random> do not promise.
struct rng {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n); n > 0.
  uint32_t below(uint32_t n) { return static_cast<uint32_t>((next() >> 32) * n >> 32); }
  // Uniform in [lo, hi].
  int range(int lo, int hi) {
    // Both ends count, so lo must not be above hi: range(2, 5) adds one of 0..3 to 2.
    return lo + static_cast<int>(below(static_cast<uint32_t>(hi - lo + 1)));
  }
  // The top 53 bits, as many as a double holds exactly, scaled into [0, 1): p = 0 never passes and
  // p = 1 always does.
  bool chance(double p) { return static_cast<double>(next() >> 11) * 0x1p-53 < p; }
  // The list must not be empty, as element 0 would still be read.
  const std::string& pick(const name_list& l) { return l[below(static_cast<uint32_t>(l.size()))]; }
};

enum class kind {
  system,
  programs,
  vendor,
  product,
  install,
  install_sub,
  users,
  home,
  documents,
  photos,
  event,
  music,
  artist,
  sources,
  project,
  modules,
  git,
  git_objects,
  npm,
  package,
  build,
  appdata,
  archive,
  misc,
  leaf,  // a directory that never has children
};

struct plant {
  uint64_t at;  // the line number that takes the name
  std::string name;
};

// Takes an unsigned char and compares ASCII ranges, so bytes of 128 and above are never letters,
// whatever the locale.
bool is_lower_letter(unsigned char c) {
  return c >= 'a' && c <= 'z';
}
bool is_upper_letter(unsigned char c) {
  return c >= 'A' && c <= 'Z';
}

std::string folded(std::string s) {
  for (char& c : s)
    if (is_lower_letter(static_cast<unsigned char>(c))) c = static_cast<char>(c - 'a' + 'A');
  return s;
}

class disk {
 public:
  disk(FILE* out, uint64_t target, uint64_t seed, uint64_t many, bool small, disk_stats& stats)
      : out_(out), target_(target), small_(small), stats_(stats) {
    // plan() draws from r_, so the seed has to be in place first.
    r_.s = seed;
    for (const char* k : {key_none, key_one, key_many}) keys_.push_back(folded(k));
    plan(many);
  }

  bool run() {
    for (int vol = 0; !done(); ++vol) volume(vol);
    return !failed_;
  }

 private:
  // Spreads the planted names over the whole file, so a reader cannot find
  // them all near the start.
  void plan(uint64_t many) {
    static const char* const forms[] = {"nightly",        "Nightly",           "NIGHTLY",
                                        "nightly-%d",     "Nightly Builds %d", "old-nightly",
                                        "ci_nightly_x%d", "NightlyLogs",       "pre-nightly-%d"};
    for (uint64_t i = 0; i < many && many < target_; ++i) {
      char name[64];
      snprintf(name, sizeof name, forms[i % std::size(forms)], 2000 + static_cast<int>(i));
      uint64_t step = target_ / many;
      plants_.push_back(
          {i * step + r_.below(static_cast<uint32_t>(std::max<uint64_t>(step / 2, 1))) + 1, name});
    }
    plants_.push_back({target_ * 618 / 1000 + 1, "Quartzfeld"});
    // dir() takes the plants in this order, and the pass below moves ties apart: 5, 5, 5 becomes
    // 5, 6, 7.
    std::sort(plants_.begin(), plants_.end(),
              [](const plant& a, const plant& b) { return a.at < b.at; });
    // Two plants on one line would lose one of them.
    for (size_t i = 1; i < plants_.size(); ++i)
      plants_[i].at = std::max(plants_[i].at, plants_[i - 1].at + 1);
    // The counts are taken from the lines as written, not from this plan.
    stats_.keys = {{"none", key_none, 0}, {"one", key_one, 0}, {"many", key_many, 0}};
  }

  // dir() asks this before it adds a line and the loops stop on it, so a run without errors writes
  // exactly target_ lines.
  bool done() const { return failed_ || stats_.lines >= target_; }

  // A drawn name that happens to hold a key would change the key's outcome.
  std::string clean(const std::string& name) {
    std::string f = folded(name);
    for (const std::string& k : keys_)
      if (f.find(k) != std::string::npos) return "Dir" + std::to_string(r_.below(1000));
    return name;
  }

  void line() {
    std::string lowered;
    if (lower_) {
      lowered = path_;
      for (char& c : lowered)
        if (is_upper_letter(static_cast<unsigned char>(c))) c = static_cast<char>(c - 'A' + 'a');
    }
    const std::string& p = lower_ ? lowered : path_;
    if (fwrite(p.data(), 1, p.size(), out_) != p.size() || fwrite("\r\n", 1, 2, out_) != 2)
      failed_ = true;
    disk_stats& s = stats_;
    ++s.lines;
    s.bytes += p.size() + 2;
    uint64_t high = 0, upper = 0, lower = 0, depth = 0;
    for (char ch : p) {
      auto c = static_cast<unsigned char>(ch);
      high += c >= 128;
      upper += is_upper_letter(c);
      lower += is_lower_letter(c);
      depth += c == '\\';
    }
    if (p.back() == '\\') depth = 0;
    // Only the last component is tested, so directories below a planted one are not counted for
    // its name.
    std::string last = folded(p.substr(p.rfind('\\') + 1));
    for (size_t k = 0; k < keys_.size(); ++k)
      if (last.find(keys_[k]) != std::string::npos) ++s.keys[k].matches;
    s.high_bytes += high;
    s.high_lines += high > 0;
    s.lower_lines += lower > 0 && upper == 0;
    size_t n = p.size();
    // The line end is left out: 29 goes to the first group, 30 to the second, 120 to the fourth
    // and 121 to the last.
    ++s.length[n < 30 ? 0 : n < 60 ? 1 : n < 90 ? 2 : n <= 120 ? 3 : 4];
    ++s.depth[std::min<uint64_t>(depth, 11)];
  }

  void dir(const std::string& drawn, kind k, int depth) {
    if (done()) return;
    // A plant goes to the first line at or after its place that is deep enough; one that falls due
    // on a shallow line waits.
    std::string name;
    // Planted names go deep enough in the tree to read like a real directory.
    if (depth >= 3 && next_plant_ < plants_.size() && stats_.lines + 1 >= plants_[next_plant_].at)
      name = plants_[next_plant_++].name;
    else
      name = clean(drawn);
    // path_ is shared by the whole recursion. Each call cuts its component off again, so the
    // siblings that follow start from the same parent.
    size_t old = path_.size();
    path_ += '\\';
    path_ += name;
    line();
    children(k, depth + 1);
    path_.resize(old);
  }

  void some(const name_list& l, int lo, int hi, kind k, int depth) {
    int n = fanout(lo, hi);
    for (int i = 0; i < n && !done(); ++i) dir(r_.pick(l), k, depth);
  }

  // How many children a directory gets; a small disk has few of each.
  int fanout(int lo, int hi) {
    // On a small disk 8..30 becomes 1..6 and 0..4 becomes 0..1.
    return small_ ? r_.range(std::min(lo, 1), std::max(1, hi / 5)) : r_.range(lo, hi);
  }

  // Whether a directory of a standard set is there.
  bool keep(double p) { return r_.chance(small_ ? p / 3 : p); }

  std::string number(const char* fmt, int lo, int hi) {
    char buf[64];
    // All three numbers are passed each time; a format with fewer conversions, such as "%d - ",
    // uses the first and ignores the rest. Days end at 28, which fits every month.
    snprintf(buf, sizeof buf, fmt, r_.range(lo, hi), r_.range(1, 12), r_.range(1, 28));
    return buf;
  }

  void volume(int vol) {
    // Letters run from C to Z, then start over: volume 23 is Z and volume 24 is C again.
    char drive[3] = {static_cast<char>('C' + vol % 24), ':', 0};
    path_ = drive;
    path_ += '\\';
    line();
    // The root line needs its backslash, but dir() puts one before each name; left in place, it
    // would be doubled.
    path_.pop_back();
    if (vol % 24 == 0) {
      dir("OS2", kind::system, 1);
      dir("MPTN", kind::system, 1);
      dir("TCPIP", kind::system, 1);
      dir("Program Files", kind::programs, 1);
      dir("PROGRAMS", kind::programs, 1);
      dir("Users", kind::users, 1);
      dir("TEMP", kind::misc, 1);
      return;
    }
    static const char* const tops[] = {"Users",  "Projects", "Media",  "Archive",     "Software",
                                       "Shared", "Home",     "Backup", "Development", "Data"};
    int parts = r_.range(2, 5);
    for (int i = 0; i < parts && !done(); ++i) {
      // Some trees were listed by a tool that wrote everything in lower case.
      lower_ = r_.chance(0.04);
      std::string top = tops[r_.below(std::size(tops))];
      if (top == "Users" || top == "Home")
        dir(top, kind::users, 1);
      else if (top == "Projects" || top == "Development")
        dir(top, kind::sources, 1);
      else if (top == "Media")
        dir(top, kind::home, 1);
      else if (top == "Software")
        dir(top, kind::programs, 1);
      else
        dir(top, kind::archive, 1);
    }
    // Otherwise the root of the next volume would come out in lower case too.
    lower_ = false;
  }

  // depth is the level the new directories go on, 1 being just below the drive.
  void children(kind k, int depth) {
    const name_lists& n = names();
    // No directory lies more than ten levels below the drive, whatever the kinds on the way would
    // still add.
    if (depth > 10) return;
    switch (k) {
      case kind::system:
        if (depth < 5) some(n.system, depth < 3 ? 6 : 0, depth < 3 ? 14 : 5, kind::system, depth);
        break;
      case kind::programs:
        some(n.vendors, 8, 30, kind::vendor, depth);
        break;
      case kind::vendor:
        some(n.products, 1, 4, kind::product, depth);
        break;
      case kind::product:
        // About two in five products get version directories such as 2.5.14. The rest hold the
        // program's directories themselves, so children() is called again on the same level,
        // without a new line.
        if (r_.chance(0.4))
          for (int i = fanout(1, 3); i > 0 && !done(); --i)
            dir(number("%d.%d.%d", 1, 12), kind::install, depth);
        else
          children(kind::install, depth);
        break;
      case kind::install:
        some(n.program, 3, 10, kind::install_sub, depth);
        break;
      case kind::install_sub:
        if (depth < 8 && r_.chance(0.35)) some(n.modules, 1, 6, kind::install_sub, depth);
        break;
      case kind::users:
        some(n.users, 3, 25, kind::home, depth);
        break;
      case kind::home:
        for (const std::string& h : n.home) {
          if (done()) break;
          if (!keep(0.7)) continue;
          kind sub = h == "Documents" || h == "Desktop" ? kind::documents
                     : h == "Pictures" || h == "Videos" ? kind::photos
                     : h == "Music"                     ? kind::music
                     : h == "src"                       ? kind::sources
                     : h == "AppData"                   ? kind::appdata
                                                        : kind::misc;
          dir(h, sub, depth);
        }
        break;
      case kind::documents:
        if (depth < 7) some(n.documents, 2, depth < 5 ? 12 : 4, kind::documents, depth);
        break;
      case kind::photos:
        for (int y = 2003; y <= 2024 && !done(); ++y)
          if (keep(0.5)) {
            // The event case reads the year from here, as children() is not told the name. It has
            // to be set before dir(), which fills the folder before it returns.
            year_ = y;
            dir(std::to_string(y), kind::event, depth);
          }
        break;
      case kind::event:
        for (int i = fanout(1, 8); i > 0 && !done(); --i) {
          // Passing year_ as both ends fixes the first number: 2011 gives a name that starts like
          // 2011-07-23.
          std::string name = number("%04d-%02d-%02d ", year_, year_) + r_.pick(n.events);
          dir(name, kind::misc, depth);
        }
        break;
      case kind::music:
        some(n.artists, 3, 20, kind::artist, depth);
        break;
      case kind::artist:
        for (int i = fanout(1, 5); i > 0 && !done(); --i)
          dir(number("%d - ", 1960, 2023) + r_.pick(n.albums), kind::misc, depth);
        break;
      case kind::sources:
        some(n.projects, 1, 12, kind::project, depth);
        break;
      case kind::project:
        for (const std::string& p : n.project) {
          if (done()) break;
          if (!keep(0.45)) continue;
          kind sub = p == "src" || p == "include" || p == "test" || p == "tests" ? kind::modules
                     : p == ".git"                                               ? kind::git
                     : p == "node_modules"                                       ? kind::npm
                     : p == "build" || p == "obj" || p == "bin"                  ? kind::build
                                                                                 : kind::misc;
          dir(p, sub, depth);
        }
        break;
      case kind::modules:
        if (depth < 8) some(n.modules, 1, depth < 6 ? 9 : 3, kind::modules, depth);
        break;
      case kind::git:
        dir("hooks", kind::leaf, depth);
        dir("info", kind::leaf, depth);
        dir("objects", kind::git_objects, depth);
        dir("refs", kind::leaf, depth);
        break;
      case kind::git_objects:
        for (int i = fanout(5, 60); i > 0 && !done(); --i) {
          char hex[8];
          snprintf(hex, sizeof hex, "%02x", r_.below(256));
          dir(hex, kind::leaf, depth);
        }
        dir("pack", kind::leaf, depth);
        break;
      case kind::npm:
        // A package may hold node_modules again; this test ends that nesting, with packages on
        // level 8 at the deepest.
        if (depth > 8) break;
        for (int i = fanout(5, 60); i > 0 && !done(); --i)
          dir(r_.chance(0.1) ? "@types" : r_.pick(n.packages), kind::package, depth);
        break;
      case kind::package:
        some(n.package, 0, 4, kind::leaf, depth);
        if (r_.chance(0.08)) dir("node_modules", kind::npm, depth);
        break;
      case kind::build:
        if (depth < 9) some(n.build, 1, 4, kind::modules, depth);
        break;
      case kind::appdata:
        for (int i = fanout(1, 3); i > 0 && !done(); --i)
          dir(r_.pick(n.appdata), kind::vendor, depth);
        break;
      case kind::archive:
        for (int i = fanout(2, 8); i > 0 && !done(); --i) {
          std::string name =
              r_.chance(0.5) ? std::to_string(r_.range(1998, 2024)) : r_.pick(n.archive);
          // An entry can be a whole tree of users or sources; archive is not among the choices, so
          // archives never nest.
          static const kind subs[] = {kind::sources, kind::documents, kind::photos,
                                      kind::users,   kind::programs,  kind::music};
          dir(name, subs[r_.below(std::size(subs))], depth);
        }
        break;
      case kind::misc:
        if (depth < 8 && r_.chance(0.3)) some(n.documents, 1, 3, kind::misc, depth);
        break;
      case kind::leaf:
        break;
    }
  }

  FILE* out_;
  uint64_t target_;
  bool small_;
  disk_stats& stats_;
  rng r_{};
  std::vector<std::string> keys_;
  std::vector<plant> plants_;
  size_t next_plant_ = 0;
  std::string path_;
  bool lower_ = false;
  int year_ = 2003;  // of the photo folder being filled
  bool failed_ = false;
};

}  // namespace

bool write_disk(FILE* out, uint64_t lines, uint64_t seed, uint64_t many, bool small,
                disk_stats& stats) {
  // Cleared before the disk is built, as its constructor fills in stats.keys and done() relies on
  // lines starting at 0.
  stats = {};
  disk d(out, lines, seed, many, small, stats);
  // Buffered bytes may fail only when they are flushed, so the result of run() is not enough by
  // itself.
  return d.run() && fflush(out) == 0 && !ferror(out);
}
