// What the scanner's tests share: a folder of their own and a file's bytes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// A new folder under /tmp, by its physical path, removed with all it holds
// when the test is done, folders that the test made unreadable included.
struct temp_dir {
  std::filesystem::path path;
  temp_dir() {
    char t[] = "/tmp/zfn_test_XXXXXX";
    path = std::filesystem::canonical(mkdtemp(t));
  }
  ~temp_dir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path, ec); it != fs::end(it); it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec))
        fs::permissions(it->path(), fs::perms::owner_all, ec);
    fs::remove_all(path, ec);
  }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
};

// The whole content of the file at p; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
