/*
 * Decides from names and paths alone which subdirectories the walk leaves out. parse_excludes
 * sorts a colon-separated list into plain names, name globs and path globs; classify tries these
 * on a name first, then asks whether an index line can hold it. A name that is both excluded and
 * unfit is therefore reported as excluded.
 */
#include "scan/walk.h"

#include <fnmatch.h>

#include "index/index_rules.h"
#include "lookup/wgtpth.h"

namespace {

bool is_glob(std::string_view s) {
  return s.find_first_of("*?[") != s.npos;
}

}  // namespace

const char default_excludes[] = ".git:.hg:.svn:node_modules:__pycache__";

void parse_excludes(std::string_view list, excludes& ex) {
  while (!list.empty()) {
    size_t colon = list.find(':');
    std::string one(list.substr(0, colon));
    list = colon == list.npos ? std::string_view() : list.substr(colon + 1);
    if (one.empty()) continue;
    // The slash is looked for first, so a pattern with both a slash and a star goes to the path
    // globs.
    if (one.find('/') != one.npos)
      ex.path_globs.push_back(one);
    else if (is_glob(one))
      ex.name_globs.push_back(one);
    else
      ex.names.push_back(one);
  }
}

name_class classify(std::string_view parent, std::string_view name, const excludes& ex) {
  for (const auto& e : ex.names)
    if (e == name) return name_class::excluded;
  if (!ex.name_globs.empty() || !ex.path_globs.empty()) {
    std::string full(parent);
    full += '/';
    // Where the name begins in `full`, so that one string serves both kinds of glob.
    size_t at = full.size();
    full += name;
    for (const auto& g : ex.name_globs)
      if (fnmatch(g.c_str(), full.c_str() + at, 0) == 0) return name_class::excluded;
    for (const auto& g : ex.path_globs)
      if (fnmatch(g.c_str(), full.c_str(), FNM_PATHNAME) == 0) return name_class::excluded;
  }
  if (!fits_index_name(name)) return name_class::bad_name;
  // The path of the line, and of everything below it, would be cut.
  if (parent.size() + 1 + name.size() > size_t(max_path)) return name_class::too_long;
  return name_class::ok;
}
