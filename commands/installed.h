// Where the installed zfn keeps its files, found from the program itself, so
// that the installed tree can be moved as a whole.
#pragma once

#include <string>

// The folder of the programs (bin), the program's own, its path resolved;
// empty when the program cannot find itself.
std::string bin_dir();

// The folder of the shell functions (share/zfn), its path resolved as far as
// it exists.
std::string share_dir();
