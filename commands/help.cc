// What zfn says of itself: the banner, the usage, the version, and how to
// load the function that changes directory.
#include <cstdio>
#include <string>

#include "banner/banner.h"
#include "commands/build_info.h"
#include "commands/commands.h"
#include "commands/installed.h"
#include "commands/messages.h"
#include "commands/startup.h"
#include "index/place.h"
#include "scan/walk.h"

namespace {

// Stops right after "by default": print_help goes on from there with the value of default_excludes
// on a line of its own, then the rest of the variables. A line added at the end of this text would
// come between the two.
constexpr char usage[] =
    "Usage: zfn DIR               go to the indexed directory whose last name best\n"
    "                             matches DIR: at once when one does, through a\n"
    "                             chooser when several do\n"
    "       zfn WORD... DIR       the same among those whose path above holds each\n"
    "                             WORD in turn, further down each time\n"
    "       zfn WORD/DIR          DIR whose parent's name holds WORD (a/b/c: c below\n"
    "                             b below a)\n"
    "       zfn -p WORD... DIR    print that directory instead of going there\n"
    "       zfn md DIR            make DIR and add it to the index\n"
    "       zfn rd DIR            remove the empty DIR and take it out of the index\n"
    "       zfn /scan             walk the local disks, or ZFN_ROOTS, and write the\n"
    "                             index anew\n"
    "       zfn /init [SHELL]     load zfn in the start-up file of bash, zsh or fish\n"
    "       zfn /clear [SHELL]    take that line out again\n"
    "       zfn copyright         the banner; zfn --version, the version\n"
    "\n"
    "A directory here, a path that names one, ., .. and - are taken as cd takes\n"
    "them. Letters a to z match without case; among equal matches the directories\n"
    "you use most come first. The directories you enter join the index at the\n"
    "next prompt; one that is gone leaves it when a jump finds it gone.\n"
    "\n"
    "The chooser shows nine a page: 1 to 9 pick that entry, Enter the page's\n"
    "first; Down or PgDn and Up or PgUp turn the page; Esc, 0 or Ctrl-C cancel.\n"
    "\n"
    "  ZFN_INDEX     the index file, an absolute path\n"
    "  ZFN_ROOTS     colon-separated folders for /scan to walk, for the local disks\n"
    "  ZFN_EXCLUDE   colon-separated names and patterns /scan leaves out, with all\n"
    "                below them (an empty value, nothing); by default\n";

}  // namespace

// Output to a pipe or a file sits in stdio's buffer, so a full disk may show only at the flush;
// its result therefore decides the exit status, here and in the two functions below.
int print_banner(args) {
  write_banner(stdout);
  return fflush(stdout) == 0 ? 0 : 1;
}

int print_help(args) {
  std::string index, why;
  // Help is printed even when no index path can be worked out: the reason then stands where the
  // path would, as "not found: " and `why`, and the exit status stays as it is.
  std::string where = index_path(index, why) ? shown(index) : "not found: " + why;
  // The texts go in as arguments, not as the format, so a percent sign in them prints as it
  // stands. The sixteen spaces line the excludes up with the descriptions in `usage`.
  printf("%s                %s\n", usage, default_excludes);
  printf(
      "  ZFN_LEARN     0: the directories you enter do not join the index\n"
      "  ZFN_RANK      name: equal matches in the order of their paths, not by use\n"
      "\n"
      "The index: %s\n"
      "(ZFN_INDEX, or else $XDG_DATA_HOME/zfn/index, or ~/.local/share/zfn/index).\n"
      "More in zfn(1) and zfncmp(1).\n",
      where.c_str());
  return fflush(stdout) == 0 ? 0 : 1;
}

int print_version(args) {
  printf("zfn %s\n", zfn_version);
  return fflush(stdout) == 0 ? 0 : 1;
}

// Returns 1 even though the hint was given, since the directory the user asked for was not
// entered.
int load_hint(args) {
  // Found from the running program, so the lines printed below still name the right files after
  // the installed tree is moved.
  const std::string share = share_dir();
  say("changing the directory needs the zfn function of your shell; load it with");
  // The whole path is quoted by the rules of the shell that will read it, fish's being different
  // from those of bash and zsh, so that a folder with a space in its name can be pasted as one
  // word.
  say("  . ", quote_sh(share + "/zfn.sh"), "      (bash, zsh)");
  say("  source ", quote_fish(share + "/zfn.fish"), "    (fish)");
  say("or run zfn /init once and open a new shell");
  return 1;
}
