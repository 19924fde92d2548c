// zfn: the change-directory utility's program. The shell functions change
// the directory; every other command, and every rule about the index, is
// here: the dispatch table below names them, and commands/ holds them.
#include <cstring>
#include <string_view>

#include "commands/commands.h"
#include "commands/jump.h"
#include "commands/messages.h"

namespace {

struct command {
  std::string_view name;       // the first argument
  int least, most;             // how many arguments follow it
  int (*run)(args);            // returns the exit status
  std::string_view arguments;  // for the usage line
};

constexpr command commands[] = {
    {"/scan", 0, 0, scan_index, ""},
    {"md", 1, 1, make_dir, " DIR"},
    {"rd", 1, 1, remove_dir, " DIR"},
    {"/init", 0, 1, init_shell, " [bash|zsh|fish]"},
    {"/clear", 0, 1, clear_shell, " [bash|zsh|fish]"},
    {"copyright", 0, 0, print_banner, ""},
    {"--help", 0, 0, print_help, ""},
    {"-h", 0, 0, print_help, ""},
    {"--version", 0, 0, print_version, ""},
    {"-V", 0, 0, print_version, ""},
    {"--forget", 1, 1, forget_dir, " LINE"},
    {"--learn", 1, 1, learn_dir, " DIR"},
    {"--visits", 0, 0, print_visits, ""},
    {"--path", 0, 1 << 20, print_jump, " WORD..."},
    {"-p", 0, 1 << 20, print_jump, " WORD..."},
    {"--complete", 1, 1 << 20, print_completion, " SHELL WORD..."},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return print_help({});
  const args rest(argv + 2, argc - 2);
  for (const command& c : commands) {
    if (c.name != argv[1]) continue;
    // An empty name is no name.
    bool named = int(rest.size()) >= c.least && int(rest.size()) <= c.most;
    for (int i = 0; i < c.least && named; ++i) named = *rest[i];
    if (named) return c.run(rest);
    say("usage: zfn ", c.name, c.arguments);
    return 2;
  }
  return load_hint(args(argv + 1, argc - 1));
}
