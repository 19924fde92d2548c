#include "query/completion.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "lookup/fold.h"
#include "lookup/index_reader.h"
#include "lookup/ranked_list.h"
#include "names/table_query.h"
#include "query/words.h"

namespace {

struct command_entry {
  const char* name;
  const char* about;
};

// The commands a first word can be, as the zfn program takes them.
constexpr command_entry commands[] = {
    {"/scan", "write the index of your disks anew"},
    {"/init", "load zfn in the start-up file of your shell"},
    {"/clear", "stop loading zfn in the start-up file"},
    {"md", "make a directory and add it to the index"},
    {"rd", "remove a directory and take it out of the index"},
    {"--path", "print the directory that the words lead to"},
    {"--help", "print how to use zfn"},
    {"--version", "print the version"},
    {"copyright", "print the banner"},
};

// The first words after which nothing more is completed.
constexpr const char* ends_command[] = {"/scan", "copyright", "--help",  "-h",       "--version",
                                        "-V",    "--forget",  "--learn", "--visits", "--complete"};

bool is_one_of(const std::string& word, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (word == n) return true;
  return false;
}

bool begins_with(std::string_view s, std::string_view head) {
  return s.substr(0, head.size()) == head;
}

bool begins_without_case(std::string_view name, std::string_view word) {
  if (name.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (fold(name[i]) != fold(word[i])) return false;
  return true;
}

std::string_view last_component(std::string_view path) {
  size_t cut = path.rfind('\\');
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The folder that a tilde prefix ("~", "~ann") names, or empty when there
// is none.
std::string home_of(std::string_view user) {
  if (user.empty()) {
    const char* home = getenv("HOME");
    if (home && *home == '/') return home;
    user = "";
  }
  const passwd* pw = user.empty() ? getpwuid(getuid()) : getpwnam(std::string(user).c_str());
  return pw && pw->pw_dir && *pw->pw_dir == '/' ? pw->pw_dir : "";
}

// The directories in the folder that `word` names up to its last slash (the
// working directory without one) whose names begin with the rest of it.
void add_directories(const std::string& word, const completion_ask& ask,
                     std::vector<completion_candidate>& out) {
  size_t cut = word.rfind('/');
  std::string typed = cut == std::string::npos ? "" : word.substr(0, cut + 1);
  std::string base = word.substr(typed.size());
  std::string folder = typed.empty() ? "." : typed;
  if (ask.tilde) {
    size_t end = typed.find('/');
    if (end == std::string::npos) return;  // "~ann": a user, no folder yet
    std::string home = home_of(std::string_view(typed).substr(1, end - 1));
    if (home.empty()) return;
    folder = home + typed.substr(end);
  }
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  std::vector<completion_candidate> found;
  bool hidden = ask.show_hidden || begins_with(base, ".");
  while (const dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == ".." || !begins_with(name, base)) continue;
    if (name[0] == '.' && !hidden) continue;
    if (e->d_type != DT_DIR) {
      // A link to a directory completes as one, as for cd.
      struct stat st;
      if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
      if (fstatat(dirfd(d), e->d_name, &st, 0) != 0 || !S_ISDIR(st.st_mode)) continue;
    }
    found.push_back({typed + std::string(name) + "/", std::string(name) + "/",
                     candidate_kind::directory, "directory"});
  }
  closedir(d);
  std::sort(found.begin(), found.end(),
            [](const completion_candidate& a, const completion_candidate& b) {
              return a.value < b.value;
            });
  out.insert(out.end(), found.begin(), found.end());
}

// The indexed names that complete the last of `jump`, the words of a jump,
// narrowed as the jump narrows: each once, in byte order, after the text of
// the word up to its last separator.
read_status add_indexed(const std::vector<std::string>& jump, const std::string& index,
                        std::vector<completion_candidate>& out) {
  lookup_words words(split_words(jump));
  if (words.key().empty() || index.empty()) return read_status::ok;
  std::vector<std::string> names;
  // Without names above, the index's table of names answers as it stands.
  bool from_table = !words.has_above() &&
                    table_completions(index.c_str(), words.key(),
                                      [&](std::string_view name) { names.emplace_back(name); });
  if (!from_table) {
    ranked_list list;
    read_status st =
        read_index(index.c_str(), words.search().c_str(), list, candidate_order::as_read);
    if (st != read_status::ok) return st;
    // A short word is the start of many names, most of them repeated: they
    // are made unique before they are sorted.
    std::unordered_set<std::string_view> seen;
    for (int i = 0; i < list.paths(); ++i) {
      const wgtpth& e = list.wp()[i];
      // Only weights 0 and 1 have the key at the start of the name; the
      // entries the jump would take are those the words name.
      if (e.weight > 1) continue;
      std::string_view name = last_component(e.path);
      if (!name.empty() && begins_without_case(name, words.key()) && words.above_held_by(e.path))
        seen.insert(name);
    }
    names.assign(seen.begin(), seen.end());
    // std::string compares as char_traits<char>, which orders bytes unsigned.
    std::sort(names.begin(), names.end());
  }

  const std::string& word = jump.back();
  size_t cut = word.size();
  while (cut > 0 && !is_word_separator(word[cut - 1])) --cut;
  const std::string typed = word.substr(0, cut);
  std::unordered_set<std::string> here;
  for (const completion_candidate& c : out)
    if (c.kind == candidate_kind::directory) here.insert(c.value.substr(0, c.value.size() - 1));
  for (const std::string& name : names) {
    std::string value = typed + name;
    if (!here.count(value))
      out.push_back({value, name, candidate_kind::indexed, "indexed directory"});
  }
  return read_status::ok;
}

// A path from the root, here, or a home folder names no indexed name.
bool is_path(const std::string& word, bool tilde) {
  return tilde || word == "." || word == ".." || begins_with(word, "/") ||
         begins_with(word, "./") || begins_with(word, "../");
}

}  // namespace

std::vector<completion_candidate> completion_candidates(const completion_ask& ask,
                                                        read_status* status) {
  *status = read_status::ok;
  std::vector<completion_candidate> out;
  if (ask.words.empty()) return out;
  const std::string& word = ask.words.back();
  const std::string& first = ask.words.front();
  const size_t n = ask.words.size();

  if (n == 1)
    for (const command_entry& c : commands)
      if (begins_with(c.name, word))
        out.push_back({c.name, c.name, candidate_kind::command, c.about});
  if (n > 1) {
    if (is_one_of(first, {"md", "rd"})) {
      if (n == 2) add_directories(word, ask, out);
      return out;
    }
    if (is_one_of(first, {"/init", "/clear"})) {
      if (n == 2)
        for (const char* sh : {"bash", "zsh", "fish"})
          if (begins_with(sh, word)) out.push_back({sh, sh, candidate_kind::shell, "shell"});
      return out;
    }
    for (const char* c : ends_command)
      if (first == c) return out;
  }

  // The words of the jump: all of them, or those after --path.
  size_t from = n > 1 && is_one_of(first, {"--path", "-p"}) ? 1 : 0;
  if (n - from == 1) add_directories(word, ask, out);
  if (n - from == 1 && is_path(word, ask.tilde)) return out;
  std::vector<std::string> jump(ask.words.begin() + from, ask.words.end());
  *status = add_indexed(jump, ask.index, out);
  return out;
}

void fit_to_typed(std::vector<completion_candidate>& candidates, const std::string& typed) {
  if (candidates.size() < 2) return;
  bool differ =
      std::any_of(candidates.begin(), candidates.end(),
                  [&](const completion_candidate& c) { return !begins_with(c.value, typed); });
  if (!differ) return;
  for (completion_candidate& c : candidates)
    if (c.value.size() >= typed.size()) c.value.replace(0, typed.size(), typed);
}
