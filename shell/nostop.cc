// nostop: starts a program with SIGTSTP ignored, for the shell functions of
// zsh and fish, which set the signal back to its default for every command
// they start. zfncmp then knows that Ctrl-Z must not stop it: the shell that
// waits for its answer could not resume it. Cheaper than env
// --ignore-signal=TSTP, which a jump would pay for each time.
//
//   nostop PROGRAM [ARG...]
//     runs PROGRAM, a path (no search of PATH), with the arguments given.
//
// Prints nothing; when PROGRAM cannot be run, ends with status 127, as a
// shell does.
#include <signal.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 127;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTSTP, &ignore, nullptr);
  execv(argv[1], argv + 1);
  return 127;
}
