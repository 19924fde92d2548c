/*
 * Joins the pieces into one buffer before writing; the loop resumes after a short write or EINTR
 * and gives up on any other result.
 */
#include "commands/messages.h"

#include <unistd.h>

#include <cerrno>
#include <string>

void say_pieces(std::initializer_list<std::string_view> pieces) {
  std::string line = "zfn: ";
  for (std::string_view p : pieces) line += p;
  line += '\n';
  for (size_t done = 0; done < line.size();) {
    ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n > 0)
      done += n;
    else if (n < 0 && errno == EINTR)
      continue;
    else
      return;
  }
}
