/*
 * Writes whole strings to standard output or standard error, looping over partial writes.
 */
#include "output.h"

#include <unistd.h>

#include <cerrno>

namespace {

void writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Any error other than an interruption abandons the remaining text.
      return;
    }
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void writeOut(std::string_view s) { writeAll(STDOUT_FILENO, s); }
void writeErr(std::string_view s) { writeAll(STDERR_FILENO, s); }
