/*
 * Writes and reads the sums file, and reads the visits and the tag line of the log. use_file_bytes
 * lays out header, slots, entries and lines in one string; use_view::open checks such bytes and
 * points into them without a copy, so they must outlive the view. Writer and reader have to agree
 * on line_hash, on the walk through the slots and on header_checksum, or lookups miss. each_visit
 * turns log text into timed index lines and leaves adding them up to its caller.
 */
#include "use/use_format.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "index/index_rules.h"

namespace {

uint64_t load8(const char* p) {
  uint64_t w;
  // memcpy because p may have any alignment, as inside a line.
  memcpy(&w, p, 8);
  return w;
}

uint64_t mix(uint64_t h) {
  h ^= h >> 31;
  h *= 0x7fb5d329728ea185;
  h ^= h >> 27;
  h *= 0x81dadef4bc2dd44d;
  return h ^ (h >> 33);
}

uint64_t header_checksum(const use_header& h) {
  uint64_t sum = 0x9e3779b97f4a7c15;
  const char* p = reinterpret_cast<const char*>(&h);
  for (size_t at = 0; at < offsetof(use_header, checksum); at += 8) sum = mix(sum ^ load8(p + at));
  return sum;
}

constexpr unsigned least_slot_bits = 4;

}  // namespace

uint64_t line_hash(const char* line, size_t n) {
  uint64_t h = mix(n + 0x2545f4914f6cdd1d);
  if (n >= 24) {
    // Three words cover the last 24 bytes: in a line of 30 they start at 6, 14 and 22.
    for (const char* p : {line + n - 24, line + n - 16, line + n - 8}) h = mix(h ^ load8(p));
    return h;
  }
  // Short lines, few and far between, byte by byte.
  for (size_t i = 0; i < n; ++i) h = h * 0x100000001b3 ^ static_cast<unsigned char>(line[i]);
  return mix(h);
}

bool use_view::open(const char* data, size_t size) {
  *this = {};
  if (size < sizeof(use_header)) return false;
  const auto* h = reinterpret_cast<const use_header*>(data);
  // The bounds on slot_bits are tested before the shift by it. Fewer entries than slots means that
  // an undamaged table has a free slot.
  if (memcmp(h->magic, use_magic, sizeof use_magic) != 0 || h->version != use_version ||
      h->checksum != header_checksum(*h) || h->slot_bits < least_slot_bits ||
      h->slot_bits > slot_number_bits || h->entries >= (uint64_t{1} << h->slot_bits))
    return false;
  const uint64_t slots_bytes = uint64_t{8} << h->slot_bits;
  const uint64_t need = sizeof(use_header) + slots_bytes + h->entries * sizeof(use_entry);
  // The first test keeps size - need from wrapping below zero; the sizes must then match to the
  // byte.
  if (need > size || size - need != h->line_bytes) return false;
  header = h;
  slots = reinterpret_cast<const uint64_t*>(data + sizeof(use_header));
  entries = reinterpret_cast<const use_entry*>(data + sizeof(use_header) + slots_bytes);
  lines = data + need;
  return true;
}

bool use_view::sound(size_t i) const {
  const use_entry& e = entries[i];
  // Widened to 64 bits, so that two large 32-bit fields cannot wrap round to a small sum.
  return uint64_t{e.line_at} + e.line_length <= header->line_bytes;
}

long use_view::find(const char* line, size_t n, uint64_t hash) const {
  if (!header) return -1;
  const uint64_t mask = (uint64_t{1} << header->slot_bits) - 1;
  // A table that is never full ends every search at a free slot; one that
  // is damaged ends it after a round.
  for (uint64_t at = hash & mask, tries = 0; tries <= mask; at = (at + 1) & mask, ++tries) {
    const uint64_t slot = slots[at];
    if (slot == 0) return -1;
    if ((slot & ~slot_number_mask) != (hash & ~slot_number_mask)) continue;
    // A damaged slot whose number is 0 wraps to the largest uint64_t here, and the test against
    // entries skips it.
    const uint64_t i = (slot & slot_number_mask) - 1;
    if (i >= header->entries || !sound(i)) continue;
    const std::string_view l = this->line(i);
    if (l.size() == n && memcmp(l.data(), line, n) == 0) return static_cast<long>(i);
  }
  return -1;
}

std::string tag_line(uint64_t tag) {
  // The head's 13 characters, 16 digits, a line feed and the final NUL make 31 bytes, within the
  // 32.
  char line[tag_line_bytes];
  snprintf(line, sizeof line, "# zfn visits %016llx\n", static_cast<unsigned long long>(tag));
  return line;
}

uint64_t tag_of(std::string_view first_bytes) {
  constexpr std::string_view head = "# zfn visits ";
  const std::string_view line = first_bytes.substr(0, first_bytes.find('\n'));
  if (!line.starts_with(head) || line.size() != head.size() + 16) return 0;
  uint64_t tag = 0;
  for (char c : line.substr(head.size())) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return 0;
    tag = tag << 4 | d;
  }
  return tag;
}

uint64_t new_tag() {
  uint64_t tag = 0;
  // 0 is drawn again because it stands for a log without a tag. If getrandom falls short, the
  // time, process number and clock are mixed instead.
  while (tag == 0)
    if (getrandom(&tag, sizeof tag, 0) != sizeof tag)
      tag = mix(static_cast<uint64_t>(time(nullptr)) ^ uint64_t(getpid()) << 32 ^ clock());
  return tag;
}

std::string use_file_bytes(std::vector<used_dir> dirs, const log_id& log, uint64_t log_folded,
                           double last_visit) {
  std::sort(dirs.begin(), dirs.end(), [](const used_dir& a, const used_dir& b) {
    return a.level != b.level ? a.level > b.level : a.line < b.line;
  });
  // At least twice as many slots as lines, plus one, keeps probes short: 10 lines need 21, so 32
  // slots and 5 bits.
  unsigned bits = least_slot_bits;
  while ((uint64_t{1} << bits) < 2 * dirs.size() + 1) ++bits;
  use_header h = {};
  memcpy(h.magic, use_magic, sizeof use_magic);
  h.version = use_version;
  h.slot_bits = bits;
  h.entries = dirs.size();
  for (const used_dir& d : dirs) h.line_bytes += d.line.size();
  h.log_dev = log.dev;
  h.log_ino = log.ino;
  h.log_tag = log.tag;
  h.log_folded = log_folded;
  h.last_visit = last_visit;
  // Comes last, since it covers every field set above.
  h.checksum = header_checksum(h);

  std::vector<uint64_t> slots(size_t{1} << bits);
  std::vector<use_entry> entries;
  entries.reserve(dirs.size());
  std::string lines;
  lines.reserve(h.line_bytes);
  for (const used_dir& d : dirs) {
    const uint64_t hash = line_hash(d.line.data(), d.line.size());
    uint64_t at = hash & (slots.size() - 1);
    while (slots[at] != 0) at = (at + 1) & (slots.size() - 1);
    // The number is taken before the push_back below, so entry 0 is stored as 1 and no used slot
    // is 0.
    slots[at] = (hash & ~slot_number_mask) | (entries.size() + 1);
    entries.push_back(
        {hash, d.level, static_cast<uint32_t>(lines.size()), static_cast<uint32_t>(d.line.size())});
    lines += d.line;
  }
  std::string out(reinterpret_cast<const char*>(&h), sizeof h);
  out.append(reinterpret_cast<const char*>(slots.data()), slots.size() * 8);
  out.append(reinterpret_cast<const char*>(entries.data()), entries.size() * sizeof(use_entry));
  return out + lines;
}

size_t each_visit(std::string_view bytes, double since, double until,
                  const std::function<void(std::string_view line, double t)>& take) {
  // rfind gives npos when nothing is found, and npos + 1 wraps to 0.
  const size_t end = bytes.rfind('\n') + 1;  // 0 without a line feed
  const size_t visits = std::count(bytes.begin(), bytes.begin() + end, '\n');
  std::string line;
  size_t k = 0;
  for (size_t at = 0; at < end; ++k) {
    const size_t lf = bytes.find('\n', at);
    const std::string_view path = bytes.substr(at, lf - at);
    at = lf + 1;
    // A skipped line, such as the tag line, still counts in k and in visits, so the times of the
    // others leave a gap for it.
    if (!path.starts_with('/') || fits_index_path(path) != path_fit::ok) continue;
    line.resize(path.size());
    put_index_line(path, line.data());
    const double left = double(visits - k - 1);
    // With since 100, until 200 and four lines, the times are 125, 150, 175 and 200; with since
    // NaN they are 197 to 200.
    take(line, std::isnan(since) ? until - left : until - (until - since) * left / double(visits));
  }
  return end;
}
