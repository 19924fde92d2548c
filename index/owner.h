// Whose the files are that zfn reads and writes: the index, its folder, the
// rescan cache, the lock and the shells' start-up files are used only when
// no other user could have made them or could change them.
#pragma once

#include <sys/stat.h>

#include <string>

// Whether `st` is of a file or folder that the user may take as their own:
// owned by the user or root, and writable by no one else. Group write counts
// as no one else's when the group is the user's private one (their own name,
// no other member), as Debian makes a group for each user.
bool own_file_stat(const struct stat& st);

// Whether the folder `dir` (absolute, free of symbolic links) may hold the
// files of zfn: it is the user's own as own_file_stat has it, and so is
// every folder above it, except that one above may be writable by others
// when it is sticky (as /tmp), where no one can take away what is not
// theirs. False with `why` naming the first folder that fails and how
// ("/srv is a folder that bob owns, not you"); a folder that does not exist
// fails too ("... does not exist").
bool own_folder(const std::string& dir, std::string& why);

// Whether the file at `path` (absolute, its links resolved) may be read or
// written as the user's own: its folder as own_folder has it, and the file,
// when there is one, as own_file_stat has it. `st` is the file's lstat, with
// st_mode 0 when there is no file. False with `why`; a symbolic link there
// fails, as it may point anywhere.
bool own_file(const std::string& path, struct stat& st, std::string& why);

// The folder that holds the file at the absolute `path`.
std::string folder_of(const std::string& path);

// The absolute `dir` if it exists, else the nearest folder above it that
// does: what own_folder must pass before the folders below are made.
std::string existing_folder(std::string dir);

// "bob", or "user 1234" for a user without a name.
std::string user_name(uid_t uid);
