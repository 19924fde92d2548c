// The jump and Tab completion: what the shell functions run for zfn WORDS...
// and for Tab after zfn.
#pragma once

#include "commands/commands.h"

// zfn --path WORDS...: prints the directory that zfn WORDS... enters, on
// standard output with a line end, and changes nothing: a directory named
// as cd takes it, or the indexed directory that the words lead to, picked
// on the chooser where several are candidates. 0 when a directory was
// printed; 1 when none matches, the chooser was cancelled or a directory
// cannot be entered (the message says so); 2 for words that name no
// directory.
int print_jump(args);

// zfn --complete SHELL ...: the candidates of Tab completion for the shell's
// glue (the forms are in complete.cc). Prints nothing it cannot make sound;
// always 0, but 2 for a call of no known form.
int print_completion(args);
