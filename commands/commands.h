// The commands of the zfn program, one function each, run by the dispatch
// table of zfn.cc with the arguments after the command's name. Each returns
// the exit status: 0 done, 1 not done (the message said why), 2 a call of
// no known form; the learner has statuses of its own.
#pragma once

#include <span>

using args = std::span<char* const>;

// zfn /scan: writes the index anew, under its lock.
int scan_index(args);
// zfn md DIR, zfn rd DIR: make or remove the directory and its index line.
int make_dir(args);
int remove_dir(args);
// zfn /init [SHELL], zfn /clear [SHELL]: add or take out the line that
// loads zfn in the shell's start-up file.
int init_shell(args);
int clear_shell(args);
// zfn --forget LINE: the jump's forget of the directory it delivered, gone.
int forget_dir(args);
// zfn --learn DIR: adds DIR to the index when the scan would have written
// it; quiet, with the statuses of `learned` (scan/learn.h). Prints the log
// of the record of use as zfn --visits does.
int learn_dir(args);
// zfn --visits: prints the log of the record of use that the prompt hook
// appends the directories the user enters to, with no line end, folding
// it first when enough visits are new; 0, or 1 with nothing printed when
// there is no record to keep (no index, or ZFN_RANK=name).
int print_visits(args);
// zfn copyright, zfn --help, zfn --version.
int print_banner(args);
int print_help(args);
int print_version(args);
// Any other call: how to load the shell function that changes directory.
int load_hint(args);
