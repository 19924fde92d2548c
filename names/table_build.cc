#include "names/table_build.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lookup/entry_visitor.h"
#include "lookup/fault_guard.h"
#include "lookup/file_state.h"
#include "lookup/fold.h"
#include "lookup/parallel_reader.h"
#include "lookup/side_by_side.h"
#include "names/checksum.h"
#include "names/name_table.h"
#include "names/sort_by_path.h"
#include "names/table_format.h"

namespace {

constexpr uint64_t most = std::numeric_limits<uint32_t>::max();

// Strings kept once each, numbered in the order they first came.
class interned {
 public:
  uint32_t id(std::string_view s) {
    auto it = ids_.find(s);
    if (it != ids_.end()) return it->second;
    const std::string& kept = store_.emplace_back(s);
    uint32_t n = static_cast<uint32_t>(store_.size() - 1);
    ids_.emplace(kept, n);
    return n;
  }
  size_t size() const { return store_.size(); }
  const std::string& operator[](size_t i) const { return store_[i]; }

 private:
  std::deque<std::string> store_;  // never moves what it holds
  std::unordered_map<std::string_view, uint32_t> ids_;
};

// The spellings met so far, as views into the index, found by their hash
// in a table of open addressing: most entries' names were met before, and
// finding them is most of the reading.
class spelling_set {
 public:
  spelling_set() : slots_(1024, 0) {}

  // The id of `s`, and whether it is new.
  uint32_t id(std::string_view s, bool& added) {
    const uint64_t h = checksum(s.data(), s.size());
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const uint32_t slot = slots_[i];
      if (slot == 0) break;
      if (hashes_[slot - 1] == h && views_[slot - 1] == s) {
        added = false;
        return slot - 1;
      }
    }
    added = true;
    views_.push_back(s);
    hashes_.push_back(h);
    if (views_.size() * 2 > slots_.size())
      grow();
    else
      place(static_cast<uint32_t>(views_.size()));
    return static_cast<uint32_t>(views_.size() - 1);
  }
  size_t size() const { return views_.size(); }
  std::string_view operator[](size_t i) const { return views_[i]; }

 private:
  void place(uint32_t slot) {
    const size_t mask = slots_.size() - 1;
    size_t i = hashes_[slot - 1] & mask;
    while (slots_[i]) i = (i + 1) & mask;
    slots_[i] = slot;
  }
  void grow() {
    slots_.assign(slots_.size() * 2, 0);
    for (uint32_t s = 1; s <= views_.size(); ++s) place(s);
  }

  std::vector<uint32_t> slots_;  // a spelling's id + 1, or 0
  std::vector<std::string_view> views_;
  std::vector<uint64_t> hashes_;
};

// Every entry of the index, with its folded name and its spelling.
struct entry_taker : entry_visitor {
  const char* base = nullptr;
  std::vector<uint64_t> refs;     // offset << 13 | length << 1 | whole
  std::vector<uint32_t> name_of;  // the folded name's id
  interned folded;
  spelling_set spelled;
  std::vector<uint32_t> fold_of;  // each spelling's folded name
  std::string buf;
  bool failed = false;  // memory ran out

  void entry(const char* path, size_t n, bool whole) override {
    const void* cut = n ? memrchr(path, '\\', n) : nullptr;
    const char* name = cut ? static_cast<const char*>(cut) + 1 : path;
    std::string_view as_written(name, path + n - name);
    bool added;
    uint32_t s = spelled.id(as_written, added);
    if (added) {
      buf.resize(as_written.size());
      std::transform(as_written.begin(), as_written.end(), buf.begin(),
                     [](char c) { return static_cast<char>(fold(c)); });
      fold_of.push_back(folded.id(buf));
    }
    refs.push_back(static_cast<uint64_t>(path - base) << ref_offset_shift |
                   static_cast<uint64_t>(n) << ref_length_shift | (whole ? ref_whole : 0));
    name_of.push_back(fold_of[s]);
  }
};

// Every entry of the index in `taken`, read in parts side by side, each
// part's names then taken into the whole's. False when the bytes were seen
// to change under the reading.
bool take_entries(const index_bytes& bytes, entry_taker& taken) {
  const size_t parts =
      std::clamp<size_t>(bytes.size / (8 << 20), 1, std::min<size_t>(processors_allowed(), 16));
  const std::vector<size_t> starts = line_parts(bytes, parts);
  std::vector<entry_taker> part(parts);
  std::vector<char> ok(parts, 1);
  side_by_side(parts, parts, [&](size_t i) {
    part[i].base = bytes.data;
    try {
      ok[i] = read_entries(bytes, starts[i], starts[i + 1], part[i]) == read_status::ok;
    } catch (const std::bad_alloc&) {
      ok[i] = 0;
      part[i].refs.clear();
      part[i].failed = true;
    }
  });
  for (size_t i = 0; i < parts; ++i) {
    if (part[i].failed) throw std::bad_alloc();
    if (!ok[i]) return false;
  }
  if (parts == 1) {
    taken = std::move(part[0]);
    return true;
  }
  taken.base = bytes.data;
  for (entry_taker& p : part) {
    // The part's names by their number in the whole.
    std::vector<uint32_t> fold_in_all(p.folded.size());
    for (size_t f = 0; f < p.folded.size(); ++f) fold_in_all[f] = taken.folded.id(p.folded[f]);
    for (size_t s = 0; s < p.spelled.size(); ++s) {
      bool added;
      taken.spelled.id(p.spelled[s], added);
      if (added) taken.fold_of.push_back(fold_in_all[p.fold_of[s]]);
    }
    taken.refs.insert(taken.refs.end(), p.refs.begin(), p.refs.end());
    for (uint32_t f : p.name_of) taken.name_of.push_back(fold_in_all[f]);
    p = entry_taker();
  }
  return true;
}

// Writes the data a block at a time, each block's checksum kept.
class block_writer {
 public:
  explicit block_writer(table_sink& out) : out_(out) { block_.reserve(table_block_bytes); }

  void put(const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    while (n && ok_) {
      size_t take = std::min(n, table_block_bytes - block_.size());
      block_.insert(block_.end(), c, c + take);
      c += take;
      n -= take;
      written_ += take;
      if (block_.size() == table_block_bytes) flush();
    }
  }
  // Zeros up to the next multiple of 8.
  void align() {
    static const char zeros[8] = {};
    put(zeros, (8 - written_ % 8) % 8);
  }
  template <typename T>
  table_range section(const std::vector<T>& v) {
    align();
    table_range r{written_, v.size() * sizeof(T)};
    put(v.data(), r.bytes);
    return r;
  }
  // The last block, the checksums, and the header after them; false on a
  // write error.
  bool finish(table_header& h) {
    align();
    if (!block_.empty()) flush();
    h.data_bytes = written_;
    h.sums_checksum = checksum(sums_.data(), sums_.size() * 8);
    h.checksum = checksum(&h, offsetof(table_header, checksum));
    return ok_ && out_.write(reinterpret_cast<const char*>(sums_.data()), sums_.size() * 8) &&
           out_.write(reinterpret_cast<const char*>(&h), sizeof h);
  }

 private:
  void flush() {
    sums_.push_back(checksum(block_.data(), block_.size()));
    ok_ = ok_ && out_.write(block_.data(), block_.size());
    block_.clear();
  }

  table_sink& out_;
  std::vector<char> block_;
  std::vector<uint64_t> sums_;
  uint64_t written_ = 0;
  bool ok_ = true;
};

// The ids of `names` in ascending byte order: order[i] is the id that
// comes i-th; place[id] where it comes.
template <typename strings>
void byte_order(const strings& names, std::vector<uint32_t>& order, std::vector<uint32_t>& place) {
  order.resize(names.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return names[a] < names[b]; });
  place.resize(order.size());
  for (uint32_t i = 0; i < order.size(); ++i) place[order[i]] = i;
}

// The names that hold a run of three bytes of each bucket: `at` where each
// bucket's begin in `names`, the names numbered in their byte order
// (`order`). False when there are more than a table can number.
bool name_grams(const interned& folded, const std::vector<uint32_t>& order, uint64_t buckets,
                std::vector<uint32_t>& at, std::vector<uint32_t>& names) {
  // Each name once in each of its buckets: `last` is the name a bucket
  // took last.
  std::vector<uint32_t> last(buckets, UINT32_MAX);
  at.assign(buckets + 1, 0);
  auto each_bucket = [&](auto take) {
    for (uint32_t i = 0; i < order.size(); ++i) {
      const std::string& name = folded[order[i]];
      const auto* p = reinterpret_cast<const unsigned char*>(name.data());
      for (size_t k = 0; k + 3 <= name.size(); ++k) {
        const uint32_t b = gram_bucket(p + k, buckets);
        if (last[b] == i) continue;
        last[b] = i;
        take(b, i);
      }
    }
  };
  uint64_t total = 0;
  each_bucket([&](uint32_t b, uint32_t) {
    ++at[b + 1];
    ++total;
  });
  if (total > most) return false;
  for (uint64_t b = 0; b < buckets; ++b) at[b + 1] += at[b];
  names.resize(total);
  std::fill(last.begin(), last.end(), UINT32_MAX);
  std::vector<uint32_t> next(at.begin(), at.end() - 1);
  each_bucket([&](uint32_t b, uint32_t i) { names[next[b]++] = i; });
  return true;
}

build_status build(const char* index, const struct stat& st, table_sink& out) {
  const size_t size = st.st_size;
  // The entries after the last line feed are left to the reading of the
  // index as it stands, where lines appended later join them.
  const void* last_lf = size ? memrchr(index, '\n', size) : nullptr;
  const size_t covered = last_lf ? static_cast<const char*>(last_lf) - index + 1 : 0;
  entry_taker taken;
  if (!take_entries({index, covered, true}, taken)) return build_status::changed;
  const uint64_t n = taken.refs.size();
  if (n > most / 2 || covered >= (uint64_t{1} << (64 - ref_offset_shift)) ||
      taken.folded.size() >= most || taken.spelled.size() >= most)
    return build_status::too_large;

  // The entries in the byte order of their paths: their ranks.
  std::vector<uint32_t> by_rank = sort_by_path(index, taken.refs);

  std::vector<uint32_t> name_order, name_place;
  byte_order(taken.folded, name_order, name_place);
  const size_t names = name_order.size();

  table_header h = {};
  memcpy(h.magic, table_magic, sizeof h.magic);
  h.version = table_version;
  h.block_bytes = table_block_bytes;
  describe_index(h, st);
  h.covered = covered;
  h.entries = n;
  h.names = names;
  h.spellings = taken.spelled.size();

  std::vector<char> bytes;
  block_writer w(out);

  // The names, and where each starts.
  std::vector<uint32_t> at(names + 1);
  bytes.clear();
  for (size_t i = 0; i < names; ++i) {
    at[i] = static_cast<uint32_t>(bytes.size());
    const std::string& s = taken.folded[name_order[i]];
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back('\n');
    if (bytes.size() > most) return build_status::too_large;
  }
  at[names] = static_cast<uint32_t>(bytes.size());
  h.sections[name_bytes] = w.section(bytes);
  h.sections[name_at] = w.section(at);

  // Each name's entries by rank: counted, then placed in rank order.
  std::fill(at.begin(), at.end(), 0);
  for (uint32_t id : taken.name_of) ++at[name_place[id] + 1];
  for (size_t i = 0; i < names; ++i) at[i + 1] += at[i];
  h.sections[list_at] = w.section(at);
  {
    std::vector<uint32_t> ranks(n), next(at.begin(), at.end() - 1);
    for (uint32_t r = 0; r < n; ++r) ranks[next[name_place[taken.name_of[by_rank[r]]]]++] = r;
    h.sections[table_section::ranks] = w.section(ranks);
  }
  {
    std::vector<uint64_t> refs(n);
    for (uint32_t r = 0; r < n; ++r) refs[r] = taken.refs[by_rank[r]];
    h.sections[entry_refs] = w.section(refs);
  }
  taken.refs = {};
  taken.name_of = {};

  // The spellings of each name, each group in byte order.
  std::vector<uint32_t> spell_order, spell_place;
  byte_order(taken.spelled, spell_order, spell_place);
  const std::vector<uint32_t> by_bytes = spell_order;
  std::stable_sort(spell_order.begin(), spell_order.end(), [&](uint32_t a, uint32_t b) {
    return name_place[taken.fold_of[a]] < name_place[taken.fold_of[b]];
  });
  std::vector<uint32_t> groups(names + 1), spells(spell_order.size() + 1);
  for (uint32_t id : spell_order) ++groups[name_place[taken.fold_of[id]] + 1];
  for (size_t i = 0; i < names; ++i) groups[i + 1] += groups[i];
  h.sections[spellings_at] = w.section(groups);
  bytes.clear();
  for (size_t i = 0; i < spell_order.size(); ++i) {
    spells[i] = static_cast<uint32_t>(bytes.size());
    const std::string_view s = taken.spelled[spell_order[i]];
    bytes.insert(bytes.end(), s.begin(), s.end());
    if (bytes.size() > most) return build_status::too_large;
  }
  spells[spell_order.size()] = static_cast<uint32_t>(bytes.size());
  h.sections[spell_at] = w.section(spells);
  h.sections[spell_bytes] = w.section(bytes);
  for (size_t i = 0; i < spell_order.size(); ++i) spell_place[spell_order[i]] = i;
  std::vector<uint32_t> places(by_bytes.size());
  for (size_t k = 0; k < by_bytes.size(); ++k) places[k] = spell_place[by_bytes[k]];
  h.sections[spelled_order] = w.section(places);

  h.gram_buckets = std::bit_ceil(std::max<uint64_t>(names, 32)) / 2;
  std::vector<uint32_t> gram_at, grams;
  if (!name_grams(taken.folded, name_order, h.gram_buckets, gram_at, grams))
    return build_status::too_large;
  h.sections[table_section::gram_at] = w.section(gram_at);
  h.sections[gram_names] = w.section(grams);

  return w.finish(h) ? build_status::built : build_status::failed;
}

}  // namespace

bool fd_sink::write(const char* p, size_t n) {
  while (n) {
    ssize_t got = ::write(fd_, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      return false;
    }
    p += got;
    n -= got;
  }
  return true;
}

build_status write_name_table(int index_fd, const struct stat& index_st, table_sink& out) {
  const size_t size = index_st.st_size;
  void* map = nullptr;
  if (size > 0) {
    map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, index_fd, 0);
    if (map == MAP_FAILED) return build_status::failed;
  }
  build_status status;
  try {
    fault_guard guard(map, size);
    if (size > 0 && !guard.armed()) {
      munmap(map, size);
      errno = EBUSY;
      return build_status::failed;
    }
    status = build(static_cast<const char*>(map), index_st, out);
    if (status == build_status::built && (guard.faulted() || !unchanged_since(index_fd, index_st)))
      status = build_status::changed;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    status = build_status::failed;
  }
  if (map) munmap(map, size);
  return status;
}
