// How a shell's start-up file loads zfn: the words of the line, quoted for
// that shell.
#pragma once

#include <string>
#include <string_view>

// `word` in single quotes for bash, zsh or sh, and for fish.
std::string quote_sh(std::string_view word);
std::string quote_fish(std::string_view word);
