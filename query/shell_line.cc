#include "query/shell_line.h"

#include <cstdint>
#include <cstring>

#include "text/utf8.h"

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// The unquoted characters that end a word and belong to none.
bool is_control(char c) {
  return strchr(";&|<>()", c) != nullptr && c != '\0';
}

// Whether `$` followed by `c` starts an expansion.
bool starts_expansion(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         (c != '\0' && strchr("_{(@*#?!$-[", c) != nullptr);
}

bool is_octal(char c) {
  return c >= '0' && c <= '7';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the escape of $'...' that starts after the backslash at s[i];
// returns where it ends. Sets w.unknown when the text ends inside an escape
// that more digits could make another.
size_t read_ansi_escape(std::string_view s, size_t i, typed_word& w) {
  static const char* const plain = "abefnrtv";
  static const char values[] = {7, 8, 27, 12, 10, 13, 9, 11};
  char c = s[i];
  if (const char* p = c ? strchr(plain, c) : nullptr) {
    w.value += values[p - plain];
    return i + 1;
  }
  if (c == 'E') {
    w.value += '\x1b';
    return i + 1;
  }
  size_t digits = 0, most = 0, at = i;
  uint32_t v = 0;
  int base = 16;
  if (is_octal(c)) {
    base = 8, most = 3;
  } else if (c == 'x') {
    most = 2, ++at;
  } else if (c == 'u') {
    most = 4, ++at;
  } else if (c == 'U') {
    most = 8, ++at;
  } else if (c == 'c') {
    if (i + 1 >= s.size()) {
      w.unknown = true;
      return s.size();
    }
    w.value += char(s[i + 1] & 0x1F);
    return i + 2;
  } else {
    if (c != '\\' && c != '\'' && c != '"' && c != '?') w.value += '\\';
    w.value += c;
    return i + 1;
  }
  while (digits < most && at < s.size() && (base == 8 ? is_octal(s[at]) : hex_value(s[at]) >= 0)) {
    v = v * base + (base == 8 ? s[at] - '0' : hex_value(s[at]));
    ++digits, ++at;
  }
  // At the end of the text, a digit more could still come.
  if (at == s.size() && digits < most) w.unknown = true;
  if (digits == 0) {
    w.value += '\\';
    w.value += c;
    return i + 1;
  }
  if (base == 8 || c == 'x')
    w.value += char(v);
  else
    put_utf8(w.value, v);
  return at;
}

// Reads s[i] and what it starts into the word; returns where reading goes
// on. The word's quoting state says how.
size_t read_char(std::string_view s, size_t i, typed_word& w) {
  char c = s[i];
  switch (w.open) {
    case quoting::single:
      if (c == '\'')
        w.open = quoting::none;
      else
        w.value += c;
      return i + 1;
    case quoting::dollar_single:
      if (c == '\'') {
        w.open = quoting::none;
        return i + 1;
      }
      if (c != '\\') {
        w.value += c;
        return i + 1;
      }
      if (i + 1 == s.size()) {
        w.escape_open = true;
        return i + 1;
      }
      return read_ansi_escape(s, i + 1, w);
    case quoting::double_quote:
      if (c == '"') {
        w.open = quoting::none;
        return i + 1;
      }
      if (c == '\\') {
        if (i + 1 == s.size()) {
          w.escape_open = true;
          return i + 1;
        }
        char n = s[i + 1];
        if (n == '\n') return i + 2;
        if (!strchr("$`\"\\", n)) w.value += '\\';
        w.value += n;
        return i + 2;
      }
      break;
    case quoting::none:
      if (c == '\\') {
        if (i + 1 == s.size()) {
          w.escape_open = true;
          return i + 1;
        }
        if (s[i + 1] != '\n') w.value += s[i + 1];
        return i + 2;
      }
      if (c == '\'') {
        w.open = quoting::single;
        return i + 1;
      }
      if (c == '"') {
        w.open = quoting::double_quote;
        return i + 1;
      }
      if (c == '$' && i + 1 < s.size() && (s[i + 1] == '\'' || s[i + 1] == '"')) {
        w.open = s[i + 1] == '\'' ? quoting::dollar_single : quoting::double_quote;
        return i + 2;
      }
      break;
  }
  // Unquoted or in double quotes.
  if (c == '`') {
    w.unknown = true;
  } else if (c == '$') {
    if (i + 1 == s.size())
      w.dollar_open = true;
    else if (starts_expansion(s[i + 1]))
      w.unknown = true;
  }
  w.value += c;
  return i + 1;
}

// A byte that must not stand on the line as it is: a control byte, or one
// that is no part of a printable UTF-8 character (C1 controls included).
// Sets *len to the bytes of the character at s[i] taken together.
bool needs_escape(std::string_view s, size_t i, size_t* len) {
  size_t n = printable_char(s.substr(i));
  *len = n ? n : 1;
  return n == 0;
}

void put_octal(unsigned char c, std::string& out) {
  out += char('0' + (c >> 6));
  out += char('0' + (c >> 3 & 7));
  out += char('0' + (c & 7));
}

// The escaped bytes s[i, end) as $'\ooo...'.
void put_ansi(std::string_view s, size_t i, size_t end, std::string& out) {
  out += "$'";
  for (; i < end; ++i) {
    out += '\\';
    put_octal(s[i], out);
  }
  out += '\'';
}

// Outside quotes, every byte that the shell reads as more than itself has
// a backslash; letters, digits and these do not.
bool plain_unquoted(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         strchr("_./:@%+,-=^", c) != nullptr;
}

}  // namespace

typed_word read_word(std::string_view raw) {
  typed_word w;
  w.raw = raw;
  w.tilde = !raw.empty() && raw[0] == '~';
  for (size_t i = 0; i < raw.size();) {
    w.dollar_open = w.escape_open = false;
    i = read_char(raw, i, w);
  }
  return w;
}

std::vector<typed_word> read_words(std::string_view line, size_t* last_at) {
  std::vector<typed_word> words;
  typed_word w;
  size_t start = 0;
  bool in_word = false;
  for (size_t i = 0; i < line.size();) {
    char c = line[i];
    if (w.open == quoting::none && (is_blank(c) || is_control(c))) {
      if (in_word) {
        w.raw = line.substr(start, i - start);
        words.push_back(w);
      }
      w = typed_word();
      in_word = false;
      ++i;
      continue;
    }
    if (!in_word) {
      start = i;
      in_word = true;
      w.tilde = c == '~';
    }
    w.dollar_open = w.escape_open = false;
    i = read_char(line, i, w);
  }
  if (!in_word) start = line.size();
  w.raw = line.substr(start);
  words.push_back(w);
  *last_at = start;
  return words;
}

bool quote_for_bash(std::string_view text, const typed_word& after, std::string& out) {
  std::string q;
  size_t i = 0;
  // What waits at the end of the word decides how the first byte goes.
  if (!text.empty() && (after.escape_open || after.dollar_open)) {
    size_t len;
    bool bad = needs_escape(text, 0, &len);
    char c = text[0];
    switch (after.open) {
      case quoting::none:
        // The typed backslash escapes the byte; after a dollar sign, one of
        // ours keeps it a dollar sign.
        if (bad) return false;
        if (after.dollar_open) q += '\\';
        q.append(text.substr(0, len));
        i = len;
        break;
      case quoting::double_quote:
        if (after.escape_open) {
          if (!strchr("$`\"\\", c)) return false;
          q += c;
          i = 1;
        } else {
          // Closing and opening the quotes ends the dollar sign's reach.
          q += "\"\"";
        }
        break;
      case quoting::dollar_single:
        if (strchr("\\'\"?", c)) {
          q += c;
        } else {
          put_octal(c, q);
        }
        i = 1;
        break;
      case quoting::single:
        break;
    }
  }
  while (i < text.size()) {
    size_t len;
    if (needs_escape(text, i, &len)) {
      size_t end = i + 1;
      while (end < text.size() && needs_escape(text, end, &len)) ++end;
      switch (after.open) {
        case quoting::none:
          put_ansi(text, i, end, q);
          break;
        case quoting::single:
          q += '\'';
          put_ansi(text, i, end, q);
          q += '\'';
          break;
        case quoting::double_quote:
          q += '"';
          put_ansi(text, i, end, q);
          q += '"';
          break;
        case quoting::dollar_single:
          for (; i < end; ++i) {
            q += '\\';
            put_octal(text[i], q);
          }
          break;
      }
      i = end;
      continue;
    }
    char c = text[i];
    switch (after.open) {
      case quoting::none:
        if (len == 1 && !plain_unquoted(c)) q += '\\';
        break;
      case quoting::single:
        if (c == '\'') {
          q += "'\\''";
          ++i;
          continue;
        }
        break;
      case quoting::double_quote:
        if (c == '!') {
          // History expansion reads a bang in double quotes, and a
          // backslash there would stay in the word.
          q += "\"\\!\"";
          ++i;
          continue;
        }
        if (strchr("$`\"\\", c)) q += '\\';
        break;
      case quoting::dollar_single:
        if (c == '!') {
          q += "\\041";
          ++i;
          continue;
        }
        if (c == '\\' || c == '\'') q += '\\';
        break;
    }
    q.append(text.substr(i, len));
    i += len;
  }
  out += q;
  return true;
}

std::vector<std::string> bash_replies(std::string_view line, std::string_view text,
                                      const std::vector<std::string>& values) {
  std::vector<std::string> replies;
  size_t word_at;
  std::vector<typed_word> words = read_words(line, &word_at);
  const typed_word& typed = words.back();
  if (typed.unknown) return replies;
  // Readline replaces the end of the word from where it found the word to
  // begin: after a quote left open, or after a character of
  // COMP_WORDBREAKS.
  size_t from = word_at;
  if (text.size() <= line.size() - word_at && line.substr(line.size() - text.size()) == text)
    from = line.size() - text.size();
  std::string_view kept = line.substr(from);
  typed_word before = read_word(line.substr(word_at, from - word_at));
  for (const std::string& v : values) {
    std::string reply;
    if (v.compare(0, typed.value.size(), typed.value) == 0) {
      reply = kept;
      if (!quote_for_bash(std::string_view(v).substr(typed.value.size()), typed, reply)) continue;
    } else if (values.size() == 1 && !before.unknown &&
               v.compare(0, before.value.size(), before.value) == 0) {
      if (!quote_for_bash(std::string_view(v).substr(before.value.size()), before, reply)) continue;
    } else {
      continue;
    }
    replies.push_back(std::move(reply));
  }
  return replies;
}
