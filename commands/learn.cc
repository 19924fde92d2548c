// zfn --learn DIR: what the shells' prompt hook runs for a directory the
// user went to. Quiet whatever happens, as it runs behind the prompt: the
// status alone tells.
#include "scan/learn.h"

#include <string>

#include "commands/commands.h"
#include "commands/scan_setup.h"
#include "index/place.h"

int learn_dir(args a) {
  std::string index, why;
  if (!index_path(index, why)) return int(learned::failed);
  switch (check_index(index, why)) {
    case index_check::usable:
      break;
    case index_check::missing:
      return int(learned::not_added);
    case index_check::refused:
      return int(learned::failed);
  }
  scan_setup s;
  if (!set_up_scan(s, why)) return int(learned::failed);
  return int(learn(index, a[0], s.roots, s.ex));
}
