#include "names/table_query.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "lookup/entry_visitor.h"
#include "lookup/file_state.h"
#include "lookup/fold.h"
#include "lookup/index_reader.h"
#include "lookup/parallel_reader.h"
#include "names/name_search.h"
#include "names/name_table.h"

namespace {

// The index, open, and its table when it has a usable one.
struct opened {
  int fd = -1;
  struct stat st = {};
  std::unique_ptr<name_table> table;
  ~opened() {
    if (fd >= 0) close(fd);
  }

  bool open(const char* filename) {
    fd = open_index(filename, st);
    if (fd < 0 || !S_ISREG(st.st_mode)) return false;
    table = name_table::open(name_table::path_for(filename).c_str(), st);
    return table != nullptr;
  }

  // Bytes [at, at + n) of the index; false when it does not hold them.
  bool read_at(uint64_t at, size_t n, std::string& out) const {
    out.resize(n);
    ssize_t got;
    do got = pread(fd, out.data(), n, at);
    while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(n);
  }

  // The lines after the table's end, handed to `visitor` as the reader cuts
  // them; false when they cannot be read whole.
  bool read_tail(entry_visitor& visitor) const {
    const uint64_t covered = table->covered();
    std::string tail, last;
    if (covered && (!read_at(covered - 1, 1, last) || last != "\n")) return false;
    return read_at(covered, st.st_size - covered, tail) &&
           read_entries({tail.data(), tail.size()}, 0, tail.size(), visitor) == read_status::ok;
  }

  // Whether all that was read stands: the table whole, the index unchanged.
  bool stood() const { return !table->damaged() && unchanged_since(fd, st); }
};

std::string folded(std::string_view s) {
  std::string f(s);
  for (char& c : f) c = static_cast<char>(fold(c));
  return f;
}

// Whether `name` begins with the folded `key`, ASCII letters without case.
bool begins_with(std::string_view name, std::string_view key) {
  if (name.size() < key.size()) return false;
  for (size_t i = 0; i < key.size(); ++i)
    if (fold(name[i]) != static_cast<unsigned char>(key[i])) return false;
  return true;
}

std::string_view last_component(std::string_view path) {
  size_t cut = path.rfind('\\');
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

bool table_completions(const char* filename, std::string_view word,
                       const std::function<void(std::string_view)>& take) {
  opened in;
  if (!in.open(filename)) return false;
  name_table& t = *in.table;
  const std::string key = folded(word);
  std::vector<std::string_view> names;
  std::vector<std::string> tail_names;
  // No name holds a backslash.
  if (key.find('\\') == std::string::npos) {
    const size_t lo = first_name(t, key, false), hi = first_name(t, key, true);
    uint32_t from, to;
    if (!t.spelling_range(lo, hi, from, to)) return false;
    if ((to - from) * uint64_t{8} > t.spellings()) {
      // Most spellings begin with the word: all of them in byte order, the
      // rest left out, and nothing to sort.
      names.reserve(to - from);
      for (uint32_t k = 0; k < t.spellings(); ++k) {
        std::string_view s;
        if (!t.spelling_in_byte_order(k, s)) return false;
        if (!s.empty() && begins_with(s, key)) names.push_back(s);
      }
    } else {
      for (uint32_t s = from; s < to; ++s)
        if (!t.spelling(s, names.emplace_back())) return false;
      std::erase_if(names, [](std::string_view s) { return s.empty(); });
      std::sort(names.begin(), names.end());
    }
    struct taker : entry_visitor {
      const std::string* key;
      std::vector<std::string>* names;
      void entry(const char* path, size_t n, bool) override {
        std::string_view name = last_component({path, n});
        if (!name.empty() && begins_with(name, *key)) names->emplace_back(name);
      }
    } tail;
    tail.key = &key;
    tail.names = &tail_names;
    if (!in.read_tail(tail)) return false;
  }
  if (!in.stood()) return false;
  std::sort(tail_names.begin(), tail_names.end());
  // The two in one order, each name once.
  std::string_view last;
  bool any = false;
  auto give = [&](std::string_view s) {
    if (any && s == last) return;
    take(s);
    last = s;
    any = true;
  };
  size_t j = 0;
  for (std::string_view s : names) {
    for (; j < tail_names.size() && std::string_view(tail_names[j]) < s; ++j) give(tail_names[j]);
    give(s);
  }
  for (; j < tail_names.size(); ++j) give(tail_names[j]);
  return true;
}

std::optional<bool> table_holds_entry(const char* filename, std::string_view line) {
  opened in;
  if (!in.open(filename)) return std::nullopt;
  name_table& t = *in.table;
  bool held = false;
  const std::string key = folded(last_component(line));
  const size_t i = first_name(t, key, false);
  const uint32_t *begin, *end;
  if (i < t.names() && t.name(i) == key && t.list(i, begin, end)) {
    // The list runs in the byte order of the paths: the first entry not
    // before the line is the line, or no entry is.
    std::string path;
    table_entry e;
    auto entry_path = [&](uint32_t rank) {
      return t.entry(rank, e) && in.read_at(e.offset, e.length, path);
    };
    while (begin < end) {
      const uint32_t* mid = begin + (end - begin) / 2;
      if (!entry_path(*mid)) return std::nullopt;
      if (std::string_view(path) < line)
        begin = mid + 1;
      else
        end = mid;
    }
    const uint32_t *from, *to;
    if (!t.list(i, from, to)) return std::nullopt;
    if (begin < to) {
      if (!entry_path(*begin)) return std::nullopt;
      held = path == line;
    }
  }
  if (!held) {
    struct taker : entry_visitor {
      std::string_view line;
      bool held = false;
      void entry(const char* path, size_t n, bool) override {
        held = held || std::string_view(path, n) == line;
      }
    } tail;
    tail.line = line;
    if (!in.read_tail(tail)) return std::nullopt;
    held = tail.held;
  }
  if (!in.stood()) return std::nullopt;
  return held;
}
