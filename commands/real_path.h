// The physical path of a name that may no longer exist, as realpath -m
// gives it.
#pragma once

#include <string>

// Sets `full` to the absolute path of `name`: the longest part of it that
// exists resolved as realpath resolves it, the rest put after it, with "."
// and ".." taken by their names. False when the working directory cannot be
// found.
bool lexical_real_path(const std::string& name, std::string& full);
