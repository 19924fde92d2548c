// Where the scan starts: the mounted local disk filesystems, or the roots the
// user names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// True for filesystem types that live on a local disk; pseudo, memory and
// network filesystems are not.
bool is_disk_fs(std::string_view type);

// Appends to `roots` the mount points of the disk filesystems listed in the
// mount table `mtab` (in the format of /proc/self/mounts), and the root
// filesystem whatever its type, so that a container's overlay root counts.
// Returns false, leaving `roots` as it was, when `mtab` cannot be read.
bool disk_mounts(const char* mtab, std::vector<std::string>& roots);

// Splits the colon-separated `list` into `roots`, each made absolute and free
// of symbolic links; empty elements are skipped. Returns false on the first
// element that is not a directory, naming it in `bad` and leaving `roots`
// partly filled.
bool named_roots(std::string_view list, std::vector<std::string>& roots, std::string& bad);

// Takes out of `roots` each root whose path cannot be an index line, such as
// a mount point whose name holds a line end: written, it would put lines of
// its own choosing into the index. Counts them in `bad` (a backslash or a
// line end) and `too_long`.
void keep_indexable_roots(std::vector<std::string>& roots, long& bad, long& too_long);
