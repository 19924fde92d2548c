/*
 * Keeps the usage text as a single string literal and writes it to whichever stream the caller
 * passes.
 */
#include "banner/banner.h"

namespace {

// The pieces join into one string with nothing between them, so each row has to bring its own line
// end.
const char banner[] =
    "Zuvanto Folder Navigator v2.21 for OS/2 2.x  (c) the zfn authors, free software\n"
    "Usage: zfn /scan.....to scan your partitions and write the index-file\n"
    "       zfn <dir>.....to change to <dir>\n"
    "       zfn md <dir>..to create <dir> and update the index-file\n"
    "       zfn rd <dir>..to remove <dir> and update the index-file\n"
    "       zfn /init.....to change the ZFN entries in OS2.INI\n"
    "       zfn /clear....to remove the ZFN entries of OS2.INI\n"
    "\n"
    "zfn keeps an index of your directories, one full path per line, and takes you\n"
    "to the one whose last name holds <dir>: at once when one matches, through a\n"
    "chooser of nine a page when several do (1-9 or Enter picks, the cursor and\n"
    "page keys turn the page, Esc or 0 cancels). Exact names come first, then the\n"
    "names that begin with <dir>, then those that hold it further on.\n"
    "The index is $XDG_DATA_HOME/zfn/index (~/.local/share/zfn/index), or the file\n"
    "that ZFN_INDEX names; zfn /scan writes it anew. On Linux, /init and /clear add\n"
    "and remove the line that loads zfn in your shell's start-up file.\n"
    "More in the manual pages zfn(1) and zfncmp(1).\n";

}  // namespace

void write_banner(FILE* out) {
  // The text is not used as a format string, so a percent sign in it would need no doubling. fputs
  // adds no line end, so the last row must carry one.
  fputs(banner, out);
}
