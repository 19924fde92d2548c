// The case folding that names and keys share.
#pragma once

// Only the ASCII letters a-z become A-Z: bytes of 128 and above belong to the
// code page and must match exactly.
inline unsigned char fold(unsigned char c) {
  return static_cast<unsigned>(c - 'a') < 26u ? c - ('a' - 'A') : c;
}
