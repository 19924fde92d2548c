// zfn --forget LINE: what the shell functions run when the directory that a
// jump delivered, the index line LINE, is gone.
#include <sys/stat.h>

#include <string>

#include "commands/commands.h"
#include "commands/messages.h"
#include "index/index_edit.h"
#include "index/place.h"
#include "use/use_fold.h"
#include "use/use_score.h"

int forget_dir(args a) {
  const std::string line = a[0];
  std::string dir = line, index, why;
  for (char& c : dir)
    if (c == '\\') c = '/';
  const std::string gone = shown(dir) + " no longer exists";
  if (!index_path(index, why)) {
    say(why);
    return 1;
  }
  struct stat st;
  if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    say(shown(dir), " was gone a moment ago and is back; run zfn again");
    return 1;
  }
  // A relative line names no one directory: it is kept.
  index_check state = check_index(index, why);
  if (!dir.starts_with('/') || state == index_check::missing) {
    say(gone, "; zfn /scan brings the index up to date");
    return 1;
  }
  if (state == index_check::refused) {
    say(gone, "; the index is unchanged: ", why);
    return 1;
  }
  const line_edit edit = forget_line(index, line, why);
  // Out of the record of use too, which would otherwise keep it for weeks:
  // quietly, as the record never offers what the index lacks.
  if (edit == line_edit::changed || edit == line_edit::unchanged)
    forget_visits(index, line, forget_wait_ms, clock_now());
  switch (edit) {
    case line_edit::changed:
      say(gone, "; its line is out of the index");
      return 0;
    case line_edit::unchanged:
      say(gone, "; zfn /scan brings the index up to date");
      return 1;
    case line_edit::busy:
      say(gone, "; its line stays in the index for now, as ", why,
          ": the next jump to it takes it out");
      return 1;
    case line_edit::failed:
      break;
  }
  say(gone, "; the index is unchanged: ", why);
  return 1;
}
