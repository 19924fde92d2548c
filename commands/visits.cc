// zfn --visits: the log of the record of use, for the shells' hook to
// append the directories the user enters to, without a fork of its own.
#include "commands/visits.h"

#include <csignal>
#include <cstdio>

#include "commands/commands.h"
#include "index/place.h"
#include "use/use_fold.h"
#include "use/use_record.h"
#include "use/use_score.h"

bool hand_out_visits(const std::string& index) {
  std::string why;
  if (!ranked_by_use(why) || !make_log(index)) return false;
  fold_visits(index, fold_worth_bytes, 0, clock_now());
  const std::string visits = visits_path(index);
  fwrite(visits.data(), 1, visits.size(), stdout);
  return fflush(stdout) == 0;
}

int print_visits(args) {
  // As the learner: run by the prompt hook, stopped it would hang it.
  signal(SIGTSTP, SIG_IGN);
  std::string index, why;
  if (!index_path(index, why) || check_index(index, why) != index_check::usable) return 1;
  return hand_out_visits(index) ? 0 : 1;
}
