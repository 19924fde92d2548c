// A command line as bash or zsh holds it while the user types: its words
// with their quoting taken off, and text quoted back for bash so that what
// lands on the line, run as it stands, is exactly that text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The quoting still open where a word ends.
enum class quoting { none, single, double_quote, dollar_single };

// One word as typed, up to where typing stopped.
struct typed_word {
  std::string raw;    // as typed
  std::string value;  // what the shell reads, quotes and escapes taken off
  quoting open = quoting::none;
  // It ends in a backslash whose escape waits for the next character.
  bool escape_open = false;
  // It ends in a dollar sign, unquoted or in double quotes, that the next
  // character could turn into an expansion.
  bool dollar_open = false;
  // It begins with a tilde that the shell expands.
  bool tilde = false;
  // It holds what only the shell knows the value of (a variable, a command
  // substitution) or an escape that more typing could change: no value.
  bool unknown = false;
};

// Reads `raw`, one word as typed (its quoting in the rules that bash and
// zsh share: backslashes, single and double quotes, $'...').
typed_word read_word(std::string_view raw);

// The words of `line`, a command line up to the cursor, split at unquoted
// blanks and the unquoted control characters of the shell; the last is the
// word the cursor is in, empty after a blank. `last_at` is set to where the
// last word begins in `line`.
std::vector<typed_word> read_words(std::string_view line, size_t* last_at);

// Appends `text` to `out` quoted so that, typed right after the word
// `after`, bash reads exactly those bytes, and ends in the quoting that
// `after` ends in (readline closes a quote it found open). Control bytes,
// and bytes that are not printable UTF-8, go in $'\ooo' form, so that no
// name can drive the terminal or split the line. False, with `out` as it
// was, when no text typed after `after` can read as `text`: after a
// backslash or a dollar sign whose meaning the first byte would change.
bool quote_for_bash(std::string_view text, const typed_word& after, std::string& out);

// What bash's completion is to offer for the candidate words `values` (as
// the shell is to read them), where `line` is the command line up to the
// cursor and `text` the end of it that readline replaces (the completion
// function's second argument): each reply replaces `text`. A value that
// begins with what was typed keeps the typed text as it stands and quotes
// the rest; one alone whose case differs replaces the word. A word whose
// value only the shell knows gets no reply.
std::vector<std::string> bash_replies(std::string_view line, std::string_view text,
                                      const std::vector<std::string>& values);
