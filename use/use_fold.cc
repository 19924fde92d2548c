#include "use/use_fold.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "index/index_lock.h"
#include "index/owner.h"
#include "index/replaced_file.h"
#include "use/record_files.h"
#include "use/use_record.h"

namespace {

struct line_hasher {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return line_hash(s.data(), s.size()); }
};
using dir_levels = std::unordered_map<std::string, use_level, line_hasher, std::equal_to<>>;

// The sums as the fold keeps them: none forgotten, the most used at most.
std::vector<used_dir> kept(const dir_levels& dirs, double now) {
  std::vector<used_dir> out;
  for (const auto& [line, level] : dirs)
    if (worth_at(level, now) >= forgotten_below) out.push_back({line, level});
  if (out.size() > most_used_dirs) {
    std::nth_element(out.begin(), out.begin() + most_used_dirs, out.end(),
                     [](const used_dir& a, const used_dir& b) {
                       return a.level != b.level ? a.level > b.level : a.line < b.line;
                     });
    out.resize(most_used_dirs);
  }
  return out;
}

bool write_sums(const std::string& folded, const dir_levels& dirs, const log_id& log,
                uint64_t log_folded, double last_visit, double now) {
  replaced_file out;
  if (!out.open(folded)) return false;
  const std::string bytes = use_file_bytes(kept(dirs, now), log, log_folded, last_visit);
  return out.write(bytes.data(), bytes.size()) &&
         out.commit(false) != replaced_file::outcome::failed;
}

// Adds the visits of `bytes` to `dirs`, their times after `since`, up to
// `until`; returns how many bytes they took, and sets `last` to the time of
// the last one.
size_t add_visits(dir_levels& dirs, std::string_view bytes, double since, double until,
                  double& last) {
  return each_visit(bytes, since, until, [&](std::string_view line, double t) {
    auto at = dirs.find(line);
    if (at == dirs.end())
      dirs.emplace(std::string(line), visit_level(t));
    else
      at->second = joined_level(at->second, visit_level(t));
    last = t;
  });
}

// Puts a new log, empty but for its tag, in the place of the log `fd`,
// whose first `done` bytes the sums hold, and folds what was appended to
// it beyond those before it went.
bool restart_log(const std::string& visits, const std::string& folded, int fd, uint64_t done,
                 dir_levels& dirs, double last, double now) {
  replaced_file fresh;
  const uint64_t tag = new_tag();
  const std::string first = tag_line(tag);
  if (!fresh.open(visits) || !fresh.write(first.data(), first.size()) ||
      fresh.commit(false) != replaced_file::outcome::replaced)
    return false;
  const int fresh_fd = fresh.committed_fd();
  fchmod(fresh_fd, 0600);
  struct stat was, now_st;
  if (fstat(fd, &was) != 0 || fstat(fresh_fd, &now_st) != 0) return false;
  std::string late;
  if (uint64_t(was.st_size) > done && read_range(fd, done, was.st_size, late) &&
      add_visits(dirs, late, last, now, last) > 0)
    return write_sums(folded, dirs, {uint64_t(now_st.st_dev), uint64_t(now_st.st_ino), tag}, 0,
                      last, now);
  return true;
}

fold_outcome fold_locked(const std::string& index, const std::string_view* forget,
                         size_t least_bytes, double now) {
  const std::string visits = visits_path(index), folded = folded_path(visits);
  remove_dead_temps(visits);
  remove_dead_temps(folded);
  dir_levels dirs;
  double last = NAN;
  struct stat st;
  int fd;
  log_id id;
  uint64_t from = 0;
  std::string bytes;
  {
    mapped_sums old(folded);
    const use_view& v = old.view();
    fd = open_own(visits, st);
    unfolded u{0, NAN, now};
    if (fd >= 0) {
      id = id_of(fd, st);
      u = unfolded_part(v, id, st, now);
      if (!read_range(fd, u.from, st.st_size, bytes)) {
        close(fd);
        return fold_outcome::failed;
      }
    } else if (v.header) {
      u.since = v.header->last_visit;
    }
    // No record, nothing to take out: none is made.
    if ((!forget && bytes.size() < std::max<size_t>(least_bytes, 1)) || (fd < 0 && !v.header)) {
      if (fd >= 0) close(fd);
      return fold_outcome::unchanged;
    }
    for (size_t i = 0; i < v.size(); ++i)
      if (v.sound(i)) dirs.emplace(std::string(v.line(i)), v.entries[i].level);
    from = u.from;
    last = u.since;
    from += add_visits(dirs, bytes, u.since, u.until, last);
  }
  if (forget) {
    auto at = dirs.find(*forget);
    if (at != dirs.end()) dirs.erase(at);
  }
  // A Ctrl-C meanwhile ends the command once the new sums are in place, or
  // the old ones kept, with nothing left beside them.
  ending_signals_held held;
  bool ok = write_sums(folded, dirs, id, from, last, now);
  // A log that the shell made anew, should it have been removed, has no
  // tag and the user's umask: it is replaced by one of the fold's own.
  if (ok && fd >= 0 && (from > log_restart_bytes || id.tag == 0))
    ok = restart_log(visits, folded, fd, from, dirs, last, now);
  if (fd >= 0) close(fd);
  return ok ? fold_outcome::folded : fold_outcome::failed;
}

// Whether the log holds at least `least` bytes that the sums do not: a
// look without the lock, to spare most calls the lock.
bool worth_folding(const std::string& index, size_t least, double now) {
  const std::string visits = visits_path(index);
  struct stat st;
  int fd = open_own(visits, st);
  if (fd < 0) return false;
  const log_id id = id_of(fd, st);
  close(fd);
  mapped_sums sums(folded_path(visits));
  return uint64_t(st.st_size) - unfolded_part(sums.view(), id, st, now).from >=
         std::max<size_t>(least, 1);
}

fold_outcome locked(const std::string& index, const std::string_view* forget, size_t least,
                    int wait_ms, double now) {
  index_lock lock;
  std::string why;
  switch (lock.take(index, wait_ms, why)) {
    case index_lock::state::taken:
      return fold_locked(index, forget, least, now);
    case index_lock::state::busy:
      return fold_outcome::busy;
    case index_lock::state::failed:
      break;
  }
  return fold_outcome::failed;
}

}  // namespace

bool make_log(const std::string& index) {
  const std::string visits = visits_path(index);
  int fd = open(visits.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    const std::string first = tag_line(new_tag());
    const bool ok = write(fd, first.data(), first.size()) == ssize_t(first.size());
    close(fd);
    return ok;
  }
  struct stat st;
  fd = errno == EEXIST ? open_own(visits, st) : -1;
  if (fd < 0) return false;
  close(fd);
  return true;
}

fold_outcome fold_visits(const std::string& index, size_t least_bytes, int wait_ms, double now) {
  if (!worth_folding(index, least_bytes, now)) return fold_outcome::unchanged;
  return locked(index, nullptr, least_bytes, wait_ms, now);
}

fold_outcome forget_visits(const std::string& index, std::string_view line, int wait_ms,
                           double now) {
  return locked(index, &line, 0, wait_ms, now);
}
