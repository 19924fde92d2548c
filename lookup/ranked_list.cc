#include "lookup/ranked_list.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#include "lookup/side_by_side.h"

namespace {

// Blocks start small, as most lookups have a handful of candidates, and grow
// to this size for the lookups that have many.
constexpr size_t first_block_bytes = 1024, block_bytes = 1 << 20;
// What a path takes in its block beyond its bytes: the NUL, and seven zero
// bytes so that a word read at the NUL stays inside the block.
constexpr size_t tail_bytes = 8;

// The eight bytes at `p` as a number that orders as the bytes do, unsigned,
// with every byte after the first NUL taken as zero. `p` lies at or before
// the NUL of a path the list stores.
inline uint64_t word_at(const char* p) {
  uint64_t w;
  memcpy(&w, p, 8);
  constexpr uint64_t low7 = 0x7f7f7f7f7f7f7f7f;
  // The top bit of each zero byte, and of no other.
  const uint64_t zeros = ~(((w & low7) + low7) | w | low7);
  if constexpr (std::endian::native == std::endian::little) {
    if (zeros) w &= (uint64_t{1} << (std::countr_zero(zeros) & ~7)) - 1;
    return __builtin_bswap64(w);
  } else {
    if (zeros) w &= ~(~uint64_t{0} >> (std::countl_zero(zeros) & ~7));
    return w;
  }
}

// Whether a word of word_at holds the end of its path.
inline bool holds_end(uint64_t word) {
  return (word & 0xff) == 0;
}

// The order of strcmp over two stored paths, eight bytes at a time.
inline int path_cmp(const char* a, const char* b) {
  for (;; a += 8, b += 8) {
    uint64_t x = word_at(a), y = word_at(b);
    if (x != y) return x < y ? -1 : 1;
    if (holds_end(x)) return 0;
  }
}

// The order of qcmp.
inline bool before(const wgtpth& a, const wgtpth& b) {
  return a.weight != b.weight ? a.weight < b.weight : path_cmp(a.path, b.path) < 0;
}

// A path being sorted, and eight of its bytes, the ones the sort is at.
struct sort_rec {
  uint64_t word;
  const char* path;

  // Copied member by member: a copy of the whole would be a call to memcpy
  // under AddressSanitizer, and the sort copies them all the time.
  sort_rec() = default;
  sort_rec(uint64_t w, const char* p) : word(w), path(p) {}
  sort_rec(const sort_rec& r) : word(r.word), path(r.path) {}
  sort_rec& operator=(const sort_rec& r) {
    word = r.word;
    path = r.path;
    return *this;
  }
};

// Few paths are put in order one by one.
constexpr ptrdiff_t few = 16;

// Orders [b, e) by path, the first `depth` bytes of every path being the
// same (and none of them a NUL): by the next eight bytes, held beside each
// path so that the sort reads no path, then each run of equal bytes by the
// eight after them. Every path is read once for every eight bytes of it
// that are not yet enough to tell it from all others.
void sort_paths(sort_rec* b, sort_rec* e, size_t depth) {
  for (;;) {
    if (e - b <= few) {
      for (sort_rec* r = b + 1; r < e; ++r)
        for (sort_rec* q = r; q > b && path_cmp(q[-1].path + depth, q->path + depth) > 0; --q)
          std::swap(q[-1], q[0]);
      return;
    }
    bool same = true;
    for (sort_rec* r = b; r < e; ++r) {
      r->word = word_at(r->path + depth);
      same = same && r->word == b->word;
    }
    if (!same) break;
    if (holds_end(b->word)) return;  // all the same path
    depth += 8;
  }
  std::sort(b, e, [](const sort_rec& x, const sort_rec& y) { return x.word < y.word; });
  for (sort_rec* run = b; run < e;) {
    sort_rec* end = run + 1;
    while (end < e && end->word == run->word) ++end;
    if (end - run > 1 && !holds_end(run->word)) sort_paths(run, end, depth + 8);
    run = end;
  }
}

// Below this many entries, counting weights costs more than comparing them.
constexpr size_t counted = 4096;

// Sorts recs[0, n), whose words hold their weights, into out[0, n): by
// weight (counting, for many: a weight is one of few values), then each
// weight's paths with sort_paths. Throws std::bad_alloc.
void sort_into(sort_rec* recs, size_t n, wgtpth* out) {
  if (std::any_of(recs, recs + n, [](const sort_rec& r) { return r.word >= no_match; })) {
    // No candidate's weight: compared as they stand.
    for (size_t i = 0; i < n; ++i)
      out[i] = {recs[i].path, static_cast<int32_t>(static_cast<uint32_t>(recs[i].word))};
    std::sort(out, out + n, before);
    return;
  }
  auto by_word = [](const sort_rec& x, const sort_rec& y) { return x.word < y.word; };
  if (n < counted) {
    std::sort(recs, recs + n, by_word);
    for (size_t i = 0; i < n; ++i) out[i] = {recs[i].path, static_cast<int32_t>(recs[i].word)};
  } else {
    std::vector<size_t> at(no_match + 1);
    for (size_t i = 0; i < n; ++i) ++at[recs[i].word + 1];
    for (int w = 1; w <= no_match; ++w) at[w] += at[w - 1];
    for (size_t i = 0; i < n; ++i)
      out[at[recs[i].word]++] = {recs[i].path, static_cast<int32_t>(recs[i].word)};
  }
  for (size_t from = 0, to; from < n; from = to) {
    for (to = from + 1; to < n && out[to].weight == out[from].weight;) ++to;
    for (size_t i = from; i < to; ++i) recs[i].path = out[i].path;
    sort_paths(recs + from, recs + to, 0);
    for (size_t i = from; i < to; ++i) out[i].path = recs[i].path;
  }
}

inline sort_rec weighed(const wgtpth& e) {
  return {static_cast<uint32_t>(e.weight), e.path};
}

// Orders e[0, n) as qcmp does. Throws std::bad_alloc; the entries then
// stay as they were.
void sort_entries(wgtpth* e, size_t n) {
  if (n <= static_cast<size_t>(few)) {
    std::sort(e, e + n, before);
    return;
  }
  const auto recs = std::make_unique_for_overwrite<sort_rec[]>(n);
  for (size_t i = 0; i < n; ++i) recs[i] = weighed(e[i]);
  sort_into(recs.get(), n, e);
}

}  // namespace

char* ranked_list::store(const char* path, size_t n) {
  if (block_size_ - block_used_ < n + tail_bytes) {
    size_t size =
        std::max(std::min(block_bytes, first_block_bytes << blocks_.size()), n + tail_bytes);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    block_used_ = 0;
    block_size_ = size;
  }
  char* copy = blocks_.back().get() + block_used_;
  memcpy(copy, path, n);
  memset(copy + n, 0, tail_bytes);
  block_used_ += n + 1;
  return copy;
}

void ranked_list::add(const char* path, size_t n, int32_t weight) {
  // Grow first, so that running out of memory leaves no stray copy behind.
  if (entries_.size() == entries_.capacity())
    entries_.reserve(std::max<size_t>(16, 2 * entries_.size()));
  entries_.push_back({store(path, n), weight});
}

void ranked_list::sort() {
  sort_entries(entries_.data(), entries_.size());
}

ranked_list ranked_list::best(size_t n) {
  n = std::min(n, entries_.size());
  if (n > 0 && n < entries_.size())
    std::nth_element(entries_.begin(), entries_.begin() + (n - 1), entries_.end(), before);
  ranked_list out;
  out.entries_.reserve(n);
  for (size_t i = 0; i < n; ++i)
    out.add(entries_[i].path, strlen(entries_[i].path), entries_[i].weight);
  return out;
}

ranked_list ranked_list::sorted_union(std::vector<ranked_list>& parts, size_t threads,
                                      size_t min_share) {
  size_t total = 0;
  for (const ranked_list& p : parts) total += p.entries_.size();
  entry_vector sorted;
  try {
    sorted = sorted_entries(parts, total, threads, min_share);
  } catch (const std::bad_alloc&) {
    for (ranked_list& p : parts) p = ranked_list();
    throw;
  }
  // The parts now hold their paths alone: joined, they give the blocks.
  ranked_list all = joined(parts);
  all.entries_ = std::move(sorted);
  return all;
}

ranked_list ranked_list::joined(std::vector<ranked_list>& parts) {
  size_t total = 0, blocks = 0;
  for (const ranked_list& p : parts) {
    total += p.entries_.size();
    blocks += p.blocks_.size();
  }
  ranked_list all;
  try {
    all.entries_.reserve(total);
    all.blocks_.reserve(blocks);
  } catch (const std::bad_alloc&) {
    for (ranked_list& p : parts) p = ranked_list();
    throw;
  }
  for (ranked_list& p : parts) {
    all.entries_.insert(all.entries_.end(), p.entries_.begin(), p.entries_.end());
    for (auto& b : p.blocks_) all.blocks_.push_back(std::move(b));
    p = ranked_list();
  }
  return all;
}

ranked_list::entry_vector ranked_list::sorted_entries(std::vector<ranked_list>& parts, size_t total,
                                                      size_t threads, size_t min_share) {
  const size_t k = parts.size();
  // The entries are cut into shares by splitters, taken from a sample of
  // every part, so that the shares come out of about the same size: share
  // b holds the entries from splitter b - 1 on and before splitter b. Each
  // is sorted on its own, and one after the other they are in order.
  threads = std::max<size_t>(threads, 1);
  const size_t shares =
      std::clamp<size_t>(total / std::max<size_t>(min_share, 1), 1, std::min<size_t>(threads, 64));
  std::vector<wgtpth> splitters;
  if (shares > 1) {
    const size_t per_part = 16 * shares;
    for (const ranked_list& p : parts)
      for (size_t s = 0; s < per_part && !p.entries_.empty(); ++s)
        splitters.push_back(p.entries_[(2 * s + 1) * p.entries_.size() / (2 * per_part)]);
    std::sort(splitters.begin(), splitters.end(), before);
    for (size_t b = 1; b < shares; ++b) splitters[b - 1] = splitters[b * splitters.size() / shares];
    splitters.resize(shares - 1);
  }
  // count[i * shares + b]: how many entries of part i go to share b; then
  // where the next of them goes.
  // With one share there is nothing to cut, and copying is not worth a
  // thread.
  const size_t cutting = shares > 1 ? threads : 1;
  std::vector<size_t> count(k * shares), first(k);
  std::vector<unsigned char> share_of(shares > 1 ? total : 0);
  for (size_t i = 1; i < k; ++i) first[i] = first[i - 1] + parts[i - 1].entries_.size();
  side_by_side(k, cutting, [&](size_t i) {
    size_t* c = &count[i * shares];
    if (shares == 1) {
      *c = parts[i].entries_.size();
      return;
    }
    unsigned char* to = &share_of[first[i]];
    for (const wgtpth& e : parts[i].entries_) {
      size_t b =
          std::upper_bound(splitters.begin(), splitters.end(), e, before) - splitters.begin();
      *to++ = static_cast<unsigned char>(b);
      ++c[b];
    }
  });
  std::vector<size_t> share_start(shares + 1);
  for (size_t b = 0, at = 0; b < shares; ++b) {
    share_start[b] = at;
    for (size_t i = 0; i < k; ++i) {
      size_t n = count[i * shares + b];
      count[i * shares + b] = at;
      at += n;
    }
  }
  share_start[shares] = total;
  entry_vector sorted(total);
  side_by_side(k, cutting, [&](size_t i) {
    size_t* at = &count[i * shares];
    const unsigned char* to = shares > 1 ? &share_of[first[i]] : nullptr;
    for (const wgtpth& e : parts[i].entries_) {
      wgtpth& into = sorted[at[to ? *to++ : 0]++];
      into.path = e.path;
      into.weight = e.weight;
    }
  });
  for (ranked_list& p : parts) p.entries_ = entry_vector();
  share_of = std::vector<unsigned char>();
  // Each share takes its own room to sort in, on its own thread: there the
  // memory the parts have given back is at hand.
  std::atomic<bool> enough = true;
  side_by_side(shares, threads, [&](size_t b) {
    try {
      sort_entries(sorted.data() + share_start[b], share_start[b + 1] - share_start[b]);
    } catch (const std::bad_alloc&) {
      enough = false;
    }
  });
  if (!enough) throw std::bad_alloc();
  return sorted;
}
