#include "use/use_record.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "text/shown.h"
#include "use/record_files.h"

namespace {

struct line_hasher {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return line_hash(s.data(), s.size()); }
};

}  // namespace

std::string visits_path(const std::string& index) {
  return index + ".visits";
}

std::string folded_path(const std::string& visits) {
  return visits + ".folded";
}

bool ranked_by_use(std::string& why) {
  const char* rank = getenv("ZFN_RANK");
  const std::string_view r = rank ? rank : "";
  if (r == "name") return false;
  if (!r.empty() && r != "use")
    why = "ZFN_RANK is " + shown(std::string(r)) +
          ", neither name nor use: directories of equal weight go by use";
  return true;
}

struct use_record::state {
  explicit state(const std::string& folded) : sums(folded) {}
  double now = 0;
  mapped_sums sums;
  // The directories of the visits not yet folded in, with their sums and
  // the file's joined: these take the place of the file's.
  struct recent_sum {
    use_level level;
    uint32_t key;
  };
  std::unordered_map<std::string, recent_sum, line_hasher, std::equal_to<>> recent;
};

use_record::use_record(std::unique_ptr<state> s) : s_(std::move(s)) {}
use_record::~use_record() = default;

std::unique_ptr<use_record> use_record::open(const std::string& visits, double now) {
  auto s = std::make_unique<state>(folded_path(visits));
  s->now = now;
  const use_view& sums = s->sums.view();
  struct stat st;
  int fd = open_own(visits, st);
  if (fd >= 0) {
    const unfolded u = unfolded_part(sums, id_of(fd, st), st, now);
    uint64_t from = u.from, to = st.st_size;
    if (to - from > most_unfolded_bytes) from = to - most_unfolded_bytes;
    std::string bytes;
    if (read_range(fd, from, to, bytes)) {
      // A window that starts inside a line starts after it.
      std::string_view v = bytes;
      if (from != u.from) v.remove_prefix(std::min(v.size(), v.find('\n') + 1));
      each_visit(v, u.since, u.until, [&](std::string_view line, double t) {
        auto at = s->recent.find(line);
        if (at == s->recent.end()) {
          long i = sums.find(line.data(), line.size(), line_hash(line.data(), line.size()));
          const use_level was = i >= 0 ? sums.entries[i].level : -INFINITY;
          at = s->recent.emplace(std::string(line), state::recent_sum{was, 0}).first;
        }
        at->second.level = joined_level(at->second.level, visit_level(t));
      });
    }
    close(fd);
  }
  for (auto& [line, r] : s->recent) r.key = use_key(r.level, now);
  return std::unique_ptr<use_record>(new use_record(std::move(s)));
}

uint32_t use_record::key(const char* path, size_t n) const {
  const uint64_t hash = line_hash(path, n);
  if (!s_->recent.empty()) {
    auto at = s_->recent.find(std::string_view(path, n));
    if (at != s_->recent.end()) return at->second.key;
  }
  const use_view& sums = s_->sums.view();
  const long i = sums.find(path, n, hash);
  return i < 0 ? 0 : use_key(sums.entries[i].level, s_->now);
}

void use_record::each(const std::function<void(std::string_view, uint32_t)>& take) const {
  // The file's, most used first, and the recent ones merged in by level.
  std::vector<std::pair<use_level, std::string_view>> recent;
  for (const auto& [line, r] : s_->recent) recent.emplace_back(r.level, line);
  std::sort(recent.begin(), recent.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  const use_view& sums = s_->sums.view();
  size_t r = 0;
  for (size_t i = 0; i < sums.size(); ++i) {
    if (!sums.sound(i)) continue;
    const std::string_view line = sums.line(i);
    const use_level level = sums.entries[i].level;
    for (; r < recent.size() && recent[r].first > level; ++r)
      take(recent[r].second, use_key(recent[r].first, s_->now));
    if (s_->recent.empty() || !s_->recent.contains(line)) take(line, use_key(level, s_->now));
  }
  for (; r < recent.size(); ++r) take(recent[r].second, use_key(recent[r].first, s_->now));
}

void use_record::lines(const std::function<void(std::string_view)>& take) const {
  for (const auto& [line, r] : s_->recent) take(line);
  const use_view& sums = s_->sums.view();
  for (size_t i = 0; i < sums.size(); ++i)
    if (sums.sound(i) && (s_->recent.empty() || !s_->recent.contains(sums.line(i))))
      take(sums.line(i));
}

namespace {

// Hands `take` the line if `key` finds itself in its last component, the
// search starting at `from` (inside the line, and no further back than
// where the key can first be).
void name_hit(std::string_view line, const char* from, key_finder& key,
              const std::function<void(std::string_view, size_t, size_t)>& take) {
  const char* const end = line.data() + line.size();
  const void* cut = line.empty() ? nullptr : memrchr(line.data(), '\\', line.size());
  const char* name = cut ? static_cast<const char*>(cut) + 1 : line.data();
  const char* hit = key.find(std::max(from, name), end);
  if (hit) take(line, hit - name, end - name);
}

}  // namespace

void use_record::lines_naming(
    key_finder& key, const std::function<void(std::string_view, size_t, size_t)>& take) const {
  for (const auto& [line, r] : s_->recent) name_hit(line, line.data(), key, take);
  const bool any_recent = !s_->recent.empty();
  auto own = [&](std::string_view line) { return !any_recent || !s_->recent.contains(line); };
  const use_view& sums = s_->sums.view();
  const size_t n = sums.size();
  if (n == 0) return;  // a log not folded yet has no sums, nor their header
  // The fold writes the lines one after the other, in the entries' order:
  // then one search runs over them all, and a hit is placed by its offset.
  uint64_t at = 0;
  bool in_order = !key.key().empty();
  for (size_t i = 0; i < n && in_order; ++i) {
    in_order = sums.entries[i].line_at == at;
    at += sums.entries[i].line_length;
  }
  if (!in_order || at > sums.header->line_bytes) {
    for (size_t i = 0; i < n; ++i)
      if (sums.sound(i) && own(sums.line(i)))
        name_hit(sums.line(i), sums.line(i).data(), key, take);
    return;
  }
  const char* const begin = sums.lines;
  const char* const end = begin + at;
  // The hits come in the order of the lines: the entry of each is found
  // by walking on from the last one's.
  size_t i = 0;
  for (const char* from = begin; from < end;) {
    const char* hit = key.find(from, end);
    if (!hit) break;
    const uint64_t offset = hit - begin;
    while (i + 1 < n && sums.entries[i].line_at + uint64_t{sums.entries[i].line_length} <= offset)
      ++i;
    const std::string_view line = sums.line(i);
    const char* const line_end = line.data() + line.size();
    if (hit + key.key().size() > line_end) {
      from = hit + 1;
      continue;
    }
    const void* cut = memrchr(line.data(), '\\', line.size());
    const char* name = cut ? static_cast<const char*>(cut) + 1 : line.data();
    if (hit < name) {
      // Above the last component: the search goes on from it.
      from = name;
      continue;
    }
    if (own(line)) take(line, hit - name, line_end - name);
    from = line_end;
  }
}

size_t use_record::size() const {
  size_t n = s_->recent.size();
  const use_view& sums = s_->sums.view();
  for (size_t i = 0; i < sums.size(); ++i)
    if (sums.sound(i) && !s_->recent.contains(sums.line(i))) ++n;
  return n;
}
