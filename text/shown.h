// A name as zfn's messages show it: as it is, or quoted so that no name can
// drive the terminal it is shown on.
#pragma once

#include <string>
#include <string_view>

// `name` as it stands when it holds no control character (C0, DEL or the C1
// range, in either form) and is valid UTF-8; otherwise a $'...' word that
// bash and zsh read back as `name`, every such byte written as an escape
// (\E for ESC, \t, \n and the like, \ooo for the rest).
std::string shown(std::string_view name);
