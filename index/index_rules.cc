/*
 * Screens a name by its bytes and a path also by length, so one failing both counts as bad_name.
 */
#include "index/index_rules.h"

#include "lookup/wgtpth.h"

bool fits_index_name(std::string_view name) {
  return !name.empty() && name.find_first_of("\\\n") == name.npos && name.back() != '\r';
}

path_fit fits_index_path(std::string_view path) {
  if (!fits_index_name(path)) return path_fit::bad_name;
  return path.size() > size_t(max_path) ? path_fit::too_long : path_fit::ok;
}
