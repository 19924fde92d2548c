// The usage banner of the utility.
#pragma once

#include <cstdio>

// Writes the banner to `out`, each line followed by a line end.
void write_banner(FILE* out);
