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

// How `systemctl --user` names the daily rescan's timer installed beside the
// program: "zfn-scan.timer" where systemd's user manager looks for units,
// else the file's full path (which `systemctl --user enable` takes too);
// empty when none is installed or systemd does not run the machine.
std::string scan_timer_unit();
