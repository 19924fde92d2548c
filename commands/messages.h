// The words of zfn's messages: every message of the zfn program goes out
// through say, and every name in one is shown by shown.
#pragma once

#include <initializer_list>
#include <string_view>

#include "text/shown.h"

// Writes "zfn: ", the pieces of the message and a line end to standard
// error in one write, so that the messages of two commands at once do not
// mix. A failed write is ignored: there is nowhere left to say it.
void say_pieces(std::initializer_list<std::string_view> pieces);

template <class... Piece>
void say(const Piece&... pieces) {
  say_pieces({std::string_view(pieces)...});
}
