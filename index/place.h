// Where the index is, and whether it may be used: the one place that reads
// ZFN_INDEX, XDG_DATA_HOME and HOME for it, and that follows the links on
// the way only where no one else could have planted them.
#pragma once

#include <string>
#include <string_view>

// Sets `home` to HOME, which must be set and absolute: an empty or relative
// HOME would put the user's files under / or wherever zfn runs. False with
// `why` ("HOME is not set: set it to your home folder, or ZFN_INDEX to the
// index file", with `instead` after the "or", when it is not empty).
bool home_dir(std::string& home, std::string& why, std::string_view instead = {});

// Resolves the absolute `path` into `resolved`, following a symbolic link
// only when it is the user's own: owned by the user or root, in a folder
// that no one else can write. A link another user planted could otherwise
// point a rewrite at any file of the user's. What does not exist stays as
// it is named. False with `why` ("/tmp/x is a link that bob owns, not you").
bool own_path(const std::string& path, std::string& resolved, std::string& why);

// Sets `path` to the index's path as the user set it: ZFN_INDEX, which must
// be absolute; else $XDG_DATA_HOME/zfn/index when XDG_DATA_HOME is absolute;
// else $HOME/.local/share/zfn/index. Its links are resolved as own_path
// does. False with `why`, the message without "zfn: ".
bool index_path(std::string& path, std::string& why);

// What the index at `index` (as index_path gives it) is to a command that
// reads or rewrites it.
enum class index_check {
  usable,   // a regular file of the user's own, in folders of theirs
  missing,  // no file there; its folder, when there is one, is the user's own
  refused,  // no index to use: `why` says which file and why
};

// Looks at the index: a folder, a FIFO or a device is refused by its kind
// ("/x is a folder, not an index file"), then the index and its folders by
// the ownership rule of index/owner.h. Whether the file can be read is left
// to its reading.
index_check check_index(const std::string& index, std::string& why);

// The same for a reader of the index, the jump and completion: true when
// the index is usable or missing (the reader then finds none), false with
// `why` ("not using the index /x: ...").
bool index_trusted(const std::string& index, std::string& why);
