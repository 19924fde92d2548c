// zfn --complete SHELL ...: the candidates of Tab completion after zfn, in
// the form that each shell's glue hands on as it stands:
//
//   zfn --complete bash LINE TEXT
//     LINE is the command line up to the cursor, TEXT the end of it that
//     readline replaces (the completion function's second argument). Prints
//     the replies for COMPREPLY, quoted for bash, each ended by a NUL.
//   zfn --complete zsh WORD...
//     the words after zfn as typed, the last the one being completed. Prints,
//     each ended by a NUL, how many commands, directories and names follow,
//     then the commands as NAME:ABOUT (for _describe), the directories, the
//     names as they are to be inserted, and the same names as shown.
//   zfn --complete fish RAW WORD...
//     the words after zfn unquoted, the last the one being completed, which
//     RAW is as typed. Prints VALUE<tab>ABOUT lines.
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "commands/jump.h"
#include "commands/messages.h"
#include "index/place.h"
#include "query/completion.h"
#include "query/shell_line.h"

namespace {

// The index as the jump finds it, or empty where the jump would refuse it:
// completion says nothing and offers no names then.
std::string index_for_completion() {
  std::string index, why;
  return index_path(index, why) && index_trusted(index, why) ? index : "";
}

void put(std::string_view s, char end) {
  fwrite(s.data(), 1, s.size(), stdout);
  putc(end, stdout);
}

void complete_bash(std::string_view line, std::string_view text) {
  size_t at;
  std::vector<typed_word> typed = read_words(line, &at);
  if (typed.size() < 2 || typed.back().unknown) return;
  completion_ask ask;
  for (size_t i = 1; i < typed.size(); ++i) ask.words.push_back(typed[i].value);
  ask.tilde = typed.back().tilde;
  ask.show_hidden = true;  // as bash completes file names
  ask.index = index_for_completion();
  read_status st;
  std::vector<completion_candidate> found = completion_candidates(ask, &st);
  fit_to_typed(found, ask.words.back());
  std::vector<std::string> values;
  for (const completion_candidate& c : found) values.push_back(c.value);
  for (const std::string& r : bash_replies(line, text, values)) put(r, '\0');
}

void complete_zsh(args words) {
  completion_ask ask;
  for (const char* w : words) {
    typed_word t = read_word(w);
    if (t.unknown) return;
    ask.words.push_back(t.value);
    ask.tilde = t.tilde;
  }
  ask.index = index_for_completion();
  read_status st;
  std::vector<completion_candidate> found = completion_candidates(ask, &st);
  fit_to_typed(found, ask.words.back());
  std::vector<std::string> commands, dirs, names, shown_names;
  for (const completion_candidate& c : found) {
    switch (c.kind) {
      case candidate_kind::command:
      case candidate_kind::shell:
        commands.push_back(c.value + ":" + c.about);
        break;
      case candidate_kind::directory:
        dirs.push_back(c.value);
        break;
      case candidate_kind::indexed:
        names.push_back(c.value);
        shown_names.push_back(c.shown);
        break;
    }
  }
  for (size_t n : {commands.size(), dirs.size(), names.size()}) put(std::to_string(n), '\0');
  for (const auto* group : {&commands, &dirs, &names, &shown_names})
    for (const std::string& s : *group) put(s, '\0');
}

void complete_fish(std::string_view raw, args words) {
  completion_ask ask;
  ask.words.assign(words.begin(), words.end());
  ask.tilde = raw.starts_with('~');
  ask.index = index_for_completion();
  read_status st;
  std::vector<completion_candidate> found = completion_candidates(ask, &st);
  fit_to_typed(found, ask.words.back());
  for (const completion_candidate& c : found) {
    // One candidate a line: a line end or a tab in a name cannot be given.
    if (c.value.find_first_of("\n\t") != std::string::npos) continue;
    put(c.value + '\t' + c.about, '\n');
  }
}

}  // namespace

int print_completion(args a) {
  // Run at each Tab, in the shell's own process group.
  signal(SIGTSTP, SIG_IGN);
  const std::string_view shell = a[0];
  if (shell == "bash" && a.size() == 3)
    complete_bash(a[1], a[2]);
  else if (shell == "zsh" && a.size() >= 2)
    complete_zsh(a.subspan(1));
  else if (shell == "fish" && a.size() >= 3)
    complete_fish(a[1], a.subspan(2));
  else {
    say("usage: zfn --complete bash LINE TEXT | zsh WORD... | fish RAW WORD...");
    return 2;
  }
  fflush(stdout);
  return 0;
}
