/*
 * Checks how a half-typed bash line is read and how completions are quoted for it, with fixed
 * tables and with pairings of typed beginnings and awkward names. Reading is tested first, because
 * the quoting tests take the open quote from read_word and judge quoted text by reading it back.
 * The same pairings then go through a real bash, which can catch a mistake that the reader and the
 * quoter share. The last test covers bash_replies, from the typed line to the finished replies.
 */
#include "query/shell_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/test_dir.h"

namespace {

using strings = std::vector<std::string>;

TEST(read_word, takes_the_quoting_off_as_the_shell_does) {
  struct {
    const char* raw;
    std::string value;
    // The quote still open where raw ends: 'q'\''u closes one quote, takes an escaped ' and opens
    // another, so its value is q'u with single open.
    quoting open;
    const char* flags;  // e: escape open, $: dollar open, ~: tilde, ?: unknown
  } cases[] = {
      {"plain", "plain", quoting::none, ""},
      {"with\\ space", "with space", quoting::none, ""},
      {"'single", "single", quoting::single, ""},
      {"'q'\\''u", "q'u", quoting::single, ""},
      {"\"a\\$b\\x", "a$b\\x", quoting::double_quote, ""},
      {"$'a\\nb\\x41\\101\\e\\'", "a\nbAA\x1b'", quoting::dollar_single, ""},
      {"$'\\u00e9'", "\xc3\xa9", quoting::none, ""},
      {"$'\\cA'", "\x01", quoting::none, ""},
      {"a\\", "a", quoting::none, "e"},
      {"\"a\\", "a", quoting::double_quote, "e"},
      {"$'a\\", "a", quoting::dollar_single, "e"},
      {"a$", "a$", quoting::none, "$"},
      {"\"a$", "a$", quoting::double_quote, "$"},
      {"a$.b", "a$.b", quoting::none, ""},
      {"~/x", "~/x", quoting::none, "~"},
      {"\\~x", "~x", quoting::none, ""},
      {"$HOME/x", "$HOME/x", quoting::none, "?"},
      {"\"$(id)", "$(id)", quoting::double_quote, "?"},
      {"`id`", "`id`", quoting::none, "?"},
      {"'$HOME'", "$HOME", quoting::none, ""},
      {"$'\\x4", "\x04", quoting::dollar_single, "?"},
      {"$'\\01", "\x01", quoting::dollar_single, "?"},
  };
  for (const auto& c : cases) {
    typed_word w = read_word(c.raw);
    // The marks are joined in the fixed order e, $, ~, ?, so a row that expects several must spell
    // them in that order.
    std::string flags = std::string(w.escape_open ? "e" : "") + (w.dollar_open ? "$" : "") +
                        (w.tilde ? "~" : "") + (w.unknown ? "?" : "");
    // The value is compared only where it is settled. It is not when it hangs on an expansion such
    // as $HOME, or on an escape that may still get digits: $'\x4 could go on to be \x41.
    if (!w.unknown) {
      EXPECT_EQ(w.value, c.value) << c.raw;
    }
    EXPECT_EQ(w.open, c.open) << c.raw;
    EXPECT_EQ(flags, c.flags) << c.raw;
  }
}

TEST(read_words, splits_at_unquoted_blanks_and_control_characters) {
  // Keeps only the values; `at` receives the offset in the line where the last word begins.
  auto values = [](const char* line, size_t* at) {
    strings got;
    for (const typed_word& w : read_words(line, at)) got.push_back(w.value);
    return got;
  };
  size_t at;
  EXPECT_EQ(values("zfn webapp s", &at), strings({"zfn", "webapp", "s"}));
  // The s follows "zfn", a blank, "webapp" and a blank: 3 + 1 + 6 + 1 = 11.
  EXPECT_EQ(at, 11u);
  // The trailing blank opens a new, empty word, which begins at 10, the length of the line.
  EXPECT_EQ(values("zfn 'a b' ", &at), strings({"zfn", "a b", ""}));
  EXPECT_EQ(at, 10u);
  // The > ends a word and is itself dropped, while the ; stays because a quote is open. The last
  // word counts from its quote, at 8, not from the c.
  EXPECT_EQ(values("zfn a>b \"c;d", &at), strings({"zfn", "a", "b", "c;d"}));
  EXPECT_EQ(at, 8u);
  EXPECT_EQ(values("", &at), strings({""}));
}

// The names a careless completion would run, split or expand.
const strings hostile = {"qk`mktemp`",
                         "qa$(id>x)",
                         "qw$HOME",
                         "a;b",
                         "a|b",
                         "a&b",
                         "q'uote",
                         "d\"q",
                         "back\\slash",
                         "with space",
                         "tab\there",
                         "-lead",
                         "~tilde",
                         "st*r",
                         "q?m",
                         "[br",
                         "ba!ng",
                         "!!",
                         "#hash",
                         "raw\xe4\xff",
                         "esc\x1b]0;x\x07",
                         "new\nline",
                         "caf\xc3\xa9",
                         "c1\xc2\x9b"
                         "31m",
                         "{a,b}",
                         "$",
                         "\\"};
// Words typed so far, each ending in another quoting.
const strings contexts = {"",   "'",    "\"",    "$'", "x\\", "\"x\\",
                          "x$", "\"x$", "$'x\\", "'x", "pre", "a\\ b"};

// A $' quote ends in a plain ' as well, so both single forms share the last branch.
std::string closer(quoting q) {
  return q == quoting::none ? "" : q == quoting::double_quote ? "\"" : "'";
}

TEST(quote_for_bash, reads_back_as_the_text_after_any_typed_word) {
  for (const std::string& after : contexts) {
    typed_word typed = read_word(after);
    for (const std::string& text : hostile) {
      std::string out;
      if (!quote_for_bash(text, typed, out)) {
        // Only a backslash in double quotes can keep no byte but these.
        EXPECT_TRUE(typed.escape_open && typed.open == quoting::double_quote)
            << after << " + " << text;
        continue;
      }
      // The quoted text is appended to what was typed and does not replace it, so it must go on
      // from whatever state that ends in: inside a quote, after a lone backslash or after a lone
      // $.
      std::string line = after + out;
      typed_word back = read_word(line);
      EXPECT_FALSE(back.unknown) << line;
      EXPECT_EQ(back.value, typed.value + text) << line;
      // The quote must be left as it was found, neither closed nor newly opened; the bash test
      // below relies on this when it adds closer() itself.
      EXPECT_EQ(back.open, typed.open) << line;
      // Without the cast a byte such as 0xe4 would be negative where char is signed, and would
      // count as below 0x20.
      for (char c : out) EXPECT_FALSE((unsigned char)c < 0x20 || c == 0x7f) << line;
    }
  }
}

// What bash itself makes of every quoted name, interactive, with history
// expansion on: each word as the line has it once readline closed its quote.
TEST(quote_for_bash, bash_itself_reads_each_back_and_runs_nothing) {
  temp_dir dir;
  // `set -H` turns history expansion on, so that !! and ba!ng are put to the test. The cd makes a
  // file that a name creates land in the temporary folder.
  std::string script = "set -H; cd " + dir.path.string() + "\n";
  std::string want;
  for (const std::string& after : contexts) {
    typed_word typed = read_word(after);
    for (const std::string& text : hostile) {
      std::string out;
      if (!quote_for_bash(text, typed, out)) continue;
      // Each word is printed with a NUL after it, since a name may hold a line feed and only NUL
      // can tell where one ends.
      script += "printf '%s\\0' " + after + out + closer(typed.open) + "\n";
      want += typed.value + text + '\0';
    }
  }
  std::string file = (dir.path / "script").string();
  FILE* f = fopen(file.c_str(), "w");
  fputs(script.c_str(), f);
  fclose(f);
  // The script comes in on stdin, so that bash takes it line by line as an interactive shell. Its
  // prompts go to stderr, which is dropped to keep them out of the comparison.
  std::string cmd = "bash --norc --noprofile -i <" + file + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string got;
  char buf[4096];
  // Appends by byte count, because the output is full of NULs that would end a C string.
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) got.append(buf, n);
  pclose(p);
  EXPECT_EQ(got, want);
  // Had bash run the substitution in qa$(id>x), the redirection would have created x here.
  EXPECT_FALSE(std::filesystem::exists(dir.path / "x")) << "a name ran";
}

TEST(bash_replies, keep_what_was_typed_and_quote_the_rest) {
  struct {
    const char* label;
    // `text` is the part of the line that a reply replaces. It can be less than the word: in `zfn
    // a=b` it is only the b, so the value "a=bc d" must come back without its a=.
    std::string line, text;
    strings values, replies;
  } cases[] = {
      {"quoted after the word", "zfn wi", "wi", {"with space"}, {"with\\ space"}},
      {"in an open quote", "zfn 'wi", "wi", {"with space"}, {"with space"}},
      {"a quote in an open quote", "zfn 'q", "q", {"q'uote"}, {"q'\\''uote"}},
      {"the typed text stays as typed",
       "zfn wit\\h\\ ",
       "wit\\h\\ ",
       {"with space"},
       {"wit\\h\\ space"}},
      {"several", "zfn sha", "sha", {"shared", "share"}, {"shared", "share"}},
      {"one in its own case replaces the word", "zfn sha", "sha", {"Shared"}, {"Shared"}},
      {"in its own case in an open quote", "zfn 'sha", "sha", {"Shared"}, {"Shared"}},
      {"after a word break", "zfn a=b", "b", {"a=bc d"}, {"bc\\ d"}},
      {"a word whose value only the shell knows", "zfn $HOME/s", "$HOME/s", {"$HOME/src"}, {}},
      {"a command substitution", "zfn qk", "qk", {"qk`mktemp`"}, {"qk\\`mktemp\\`"}},
      {"words before", "zfn webapp s", "s", {"src"}, {"src"}},
      {"after a blank", "zfn ", "", {"a b/", "c/"}, {"a\\ b/", "c/"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bash_replies(c.line, c.text, c.values), c.replies) << c.label;
}

}  // namespace
