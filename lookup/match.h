// Cutting and folding of names, their weight against the key, and the order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lookup/key_finder.h"

// Copies into `dest` the part of `src` after its last backslash (all of it
// when there is none, nothing when it ends with one) with a-z folded to A-Z,
// and terminates it. `dest` must hold strlen(src) + 1 bytes.
void schnipp(char* dest, const char* src);

// `s1` a name and `s2` the key, both cut and folded by schnipp. Returns 0 when
// they are equal, else the offset of the first occurrence of `s2` in `s1`
// plus 1, else no_match.
int compare_char_order(const char* s1, const char* s2);

// Comparison callback over two wgtpth records for a generic sort: by weight,
// then by the full paths' bytes taken as unsigned.
int qcmp(const void* p1, const void* p2);

// Weight of the entry path[0, n) (no NUL inside) against the key: what
// compare_char_order gives for its cut and folded last component, except that
// any weight of no_match or more is no_match. Takes time linear in n and in
// the key's length.
int32_t weigh_path(const char* path, size_t n, const key_finder& key);
