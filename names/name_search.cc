#include "names/name_search.h"

#include <algorithm>
#include <new>

#include "lookup/key_finder.h"
#include "lookup/match.h"
#include "lookup/side_by_side.h"

namespace {

// Below this many candidates, checking each name costs less than reading
// another list to narrow them down.
constexpr size_t few_candidates = 16;

// Keeps those of `cand` that are in the ascending list [begin, end), whose
// blocks are checked as they are read: each is looked for from where the
// last was found, a stride that doubles at a time, then halves. False when
// the table proves damaged.
bool intersect(name_table& t, std::vector<uint32_t>& cand, const uint32_t* begin,
               const uint32_t* end) {
  size_t kept = 0;
  const uint32_t* at = begin;
  for (uint32_t c : cand) {
    size_t step = 1;
    const uint32_t* lo = at;
    // [lo, lo + step) holds only names before c.
    for (;;) {
      const uint32_t* probe = lo + step - 1;
      if (probe >= end) break;
      if (!t.check_grams(probe, 1)) return false;
      if (*probe >= c) break;
      lo = probe + 1;
      step *= 2;
    }
    const uint32_t* hi = std::min(end, lo + step);
    while (lo < hi) {
      const uint32_t* mid = lo + (hi - lo) / 2;
      if (!t.check_grams(mid, 1)) return false;
      if (*mid < c)
        lo = mid + 1;
      else
        hi = mid;
    }
    at = lo;
    if (at == end) break;
    if (!t.check_grams(at, 1)) return false;
    if (*at == c) cand[kept++] = c;
  }
  cand.resize(kept);
  return true;
}

// The names of [lo, hi) that hold the key past their first byte, weighed,
// from a scan of their bytes; false when the table proves damaged.
bool scan_names(name_table& t, const key_finder& key, size_t lo, size_t hi, size_t skip_lo,
                size_t skip_hi, std::vector<std::pair<int32_t, uint32_t>>& weighed,
                uint64_t& entries) {
  if (lo >= hi) return true;
  const std::string_view names = t.unchecked(name_bytes);
  const auto* at = reinterpret_cast<const uint32_t*>(t.unchecked(name_at).data());
  const auto* list = reinterpret_cast<const uint32_t*>(t.unchecked(list_at).data());
  if (!t.check_part(name_at, lo * 4, (hi + 1) * 4) ||
      !t.check_part(list_at, lo * 4, (hi + 1) * 4) || at[lo] > at[hi] ||
      !t.check_part(name_bytes, at[lo], at[hi]))
    return false;
  key_finder finder = key;
  // Only the names the key occurs in are looked at closely: the name that
  // holds each hit, found by walking on from the last (the starts of the
  // names passed over cost less than their bytes did).
  const char* base = names.data();
  const char* end = base + at[hi];
  size_t i = lo;
  for (const char* s = base + at[lo]; i < hi && (s = finder.find(s, end));) {
    const uint32_t off = static_cast<uint32_t>(s - base);
    while (i + 1 < hi && at[i + 1] <= off) ++i;
    if (at[i] >= at[i + 1] || at[i + 1] > names.size() || list[i] > list[i + 1] ||
        list[i + 1] > t.entries())
      return false;
    // The search went on from the start of this name or before it, past
    // names that do not hold the key: this is the key's first occurrence
    // in it.
    const int32_t w = weight_at(off - at[i], at[i + 1] - at[i] - 1, finder.key().size());
    if (w > 1 && w < no_match && (i < skip_lo || i >= skip_hi)) {
      weighed.emplace_back(w, static_cast<uint32_t>(i));
      entries += list[i + 1] - list[i];
    }
    s = base + at[i + 1];
    ++i;
  }
  return true;
}

}  // namespace

size_t first_name(name_table& t, std::string_view key, bool prefix) {
  size_t lo = 0, hi = t.names();
  while (lo < hi && !t.damaged()) {
    size_t mid = lo + (hi - lo) / 2;
    std::string_view name = t.name(mid);
    bool before = prefix ? name.substr(0, key.size()) <= key : name < key;
    if (before)
      lo = mid + 1;
    else
      hi = mid;
  }
  return t.damaged() ? t.names() : lo;
}

bool gram_candidates(name_table& t, std::string_view key, std::vector<uint32_t>& out) {
  out.clear();
  struct span {
    const uint32_t* begin;
    const uint32_t* end;
  };
  std::vector<uint32_t> buckets;
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  for (size_t i = 0; i + 3 <= key.size(); ++i)
    buckets.push_back(gram_bucket(k + i, t.gram_buckets()));
  std::sort(buckets.begin(), buckets.end());
  buckets.erase(std::unique(buckets.begin(), buckets.end()), buckets.end());
  std::vector<span> lists;
  for (uint32_t b : buckets) {
    span s;
    if (!t.gram_list(b, s.begin, s.end)) return false;
    if (s.begin == s.end) return true;  // a run of the key that no name holds
    lists.push_back(s);
  }
  std::sort(lists.begin(), lists.end(),
            [](const span& a, const span& b) { return a.end - a.begin < b.end - b.begin; });
  // The shortest list whole, then narrowed by the next ones while many are
  // left.
  if (!t.check_grams(lists[0].begin, lists[0].end - lists[0].begin)) return false;
  out.assign(lists[0].begin, lists[0].end);
  for (size_t l = 1; l < lists.size() && out.size() > few_candidates; ++l)
    if (!intersect(t, out, lists[l].begin, lists[l].end)) return false;
  return true;
}

bool weigh_names(name_table& t, std::string_view key, size_t skip_lo, size_t skip_hi,
                 std::vector<std::pair<int32_t, uint32_t>>& weighed, uint64_t& entries) {
  weighed.clear();
  entries = 0;
  const key_finder finder{std::string(key)};
  if (key.size() >= 3) {
    std::vector<uint32_t> cand;
    if (!gram_candidates(t, key, cand)) return false;
    key_finder f = finder;
    for (uint32_t i : cand) {
      if (i >= skip_lo && i < skip_hi) continue;
      const std::string_view name = t.name(i);
      const uint32_t* begin;
      const uint32_t* end;
      if (t.damaged() || !t.list(i, begin, end)) return false;
      const char* hit = f.find(name.data(), name.data() + name.size());
      if (!hit) continue;
      const int32_t w = weight_at(hit - name.data(), name.size(), key.size());
      if (w > 1 && w < no_match) {
        weighed.emplace_back(w, i);
        entries += end - begin;
      }
    }
    return true;
  }
  // A short key is the start of many names' runs: every name is weighed, in
  // shares of about the same bytes side by side where there are many, each
  // share with its own finder.
  const size_t n = t.names();
  const std::string_view names = t.unchecked(name_bytes);
  t.map_in(name_bytes, list_at);
  const auto* at = reinterpret_cast<const uint32_t*>(t.unchecked(name_at).data());
  const size_t shares = std::clamp<size_t>(names.size() / (1024 << 10), 1,
                                           std::min<size_t>(processors_allowed(), 16));
  std::vector<size_t> first(shares + 1, n);
  // Any cut will do, as each share checks what it reads before it uses it.
  first[0] = 0;
  for (size_t c = 1; c < shares; ++c) {
    const size_t cut = std::upper_bound(at, at + n, names.size() * c / shares) - at;
    first[c] = std::clamp<size_t>(cut ? cut - 1 : 0, first[c - 1], n);
  }
  struct share {
    std::vector<std::pair<int32_t, uint32_t>> weighed;
    uint64_t entries = 0;
    bool ok = true, no_memory = false;
  };
  std::vector<share> done(shares);
  side_by_side(shares, shares, [&](size_t c) {
    share& d = done[c];
    try {
      d.ok = scan_names(t, finder, first[c], first[c + 1], skip_lo, skip_hi, d.weighed, d.entries);
    } catch (const std::bad_alloc&) {
      d.ok = false;
      d.no_memory = true;
    }
  });
  for (share& d : done) {
    if (d.no_memory) throw std::bad_alloc();
    if (!d.ok) return false;
    weighed.insert(weighed.end(), d.weighed.begin(), d.weighed.end());
    entries += d.entries;
  }
  return !t.damaged();
}
