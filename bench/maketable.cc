// maketable: writes the table of names beside an index, as the index's
// writers do, and prints what it took; for the benchmarks.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "names/name_table.h"
#include "names/table_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: maketable INDEX\n  writes INDEX.names and prints its size and time\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  build_status status = write_table_for(argv[1]);
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (status != build_status::built) {
    fprintf(stderr, "maketable: no table for %s (%d)\n", argv[1], static_cast<int>(status));
    return 1;
  }
  struct stat index, table;
  stat(argv[1], &index);
  stat(name_table::path_for(argv[1]).c_str(), &table);
  printf("%s: table of %lld bytes (%.2f of the index's %lld) in %.1f ms\n", argv[1],
         static_cast<long long>(table.st_size), double(table.st_size) / index.st_size,
         static_cast<long long>(index.st_size), ms);
  return 0;
}
