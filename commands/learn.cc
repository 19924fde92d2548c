// zfn --learn DIR: what the shells' prompt hook runs for a directory the
// user went to. Quiet whatever happens, as it runs behind the prompt: the
// status alone tells, and the output is the log of the record of use for
// the hook to keep (commands/visits.h).
#include "scan/learn.h"

#include <csignal>
#include <string>

#include "commands/commands.h"
#include "commands/scan_setup.h"
#include "commands/visits.h"
#include "index/place.h"

int learn_dir(args a) {
  // The hook runs this inside a command substitution, in the shell's own
  // process group: stopped by a Ctrl-Z, no job control could resume it, and
  // the prompt would wait for it with the index's lock held.
  signal(SIGTSTP, SIG_IGN);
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
  const learned l = set_up_scan(s, why) ? learn(index, a[0], s.roots, s.ex) : learned::failed;
  hand_out_visits(index);
  return int(l);
}
