// What the walk over the directory trees leaves out, and what it counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What to leave out: plain names are compared whole, patterns with * ? or [
// are matched as globs against the name, and patterns holding a slash against
// the full path.
struct excludes {
  std::vector<std::string> names;
  std::vector<std::string> name_globs;
  std::vector<std::string> path_globs;
};

// Sorts each element of the colon-separated `list` into `ex`.
void parse_excludes(std::string_view list, excludes& ex);

// The excludes of a scan when ZFN_EXCLUDE is unset.
extern const char default_excludes[];

// Whether the walk writes a subdirectory `name` of the directory at the
// absolute `parent` (empty for /), before it looks at the disk: `ok`, left
// out on purpose (`excluded`), or left out because the index cannot hold its
// path (`bad_name`, `too_long`); what lies below goes with it.
enum class name_class : uint8_t { ok, excluded, bad_name, too_long };
name_class classify(std::string_view parent, std::string_view name, const excludes& ex);

struct scan_counts {
  long dirs = 0;       // lines written
  long bad_names = 0;  // left out: a backslash or a line end in the name
  long too_long = 0;   // left out: the path exceeds an index line
  long read = 0;       // directories read from the disk; the rest came from the cache
};
