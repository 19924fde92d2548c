/*
 * Writes entries through an entry_writer into a nameless file and returns its descriptor, which is
 * closed if writing fails.
 */
#include "query/narrowed.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#include "index/entry_writer.h"

bool write_entries(const std::vector<const wgtpth*>& entries, int fd) {
  entry_writer out(fd);
  for (const wgtpth* e : entries)
    if (!out.add(e->path)) return false;
  return out.finish();
}

int narrowed_index(const std::vector<const wgtpth*>& entries) {
  int fd = memfd_create("zfn-narrowed", 0);
  if (fd < 0) {
    FILE* f = tmpfile();
    // The duplicate keeps the file alive once fclose has closed the stream's own descriptor.
    fd = f ? dup(fileno(f)) : -1;
    if (f) fclose(f);
    if (fd < 0) return -1;
  }
  if (write_entries(entries, fd)) return fd;
  close(fd);
  return -1;
}
