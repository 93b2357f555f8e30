/*
 * Finds the user's home directory, preferring a non-empty $HOME and falling back to the password
 * database, and writes a file's whole content with raw POSIX calls, reporting the step that failed
 * along with the path.
 */
#include "skill/skill_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace skill {

namespace {

// The home folder recorded for this user, or empty when there is no entry.
std::string passwdHome() {
  // sysconf can return -1 when there is no fixed size, and 16384 bytes then serves as the first
  // guess. ERANGE doubles the buffer while it is below 1 MiB; past that the call gives up and
  // returns empty.
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  for (;;) {
    struct passwd entry;
    struct passwd* found = nullptr;
    int rc = ::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found);
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr) return "";
    return found->pw_dir;
  }
}

}  // namespace

std::string homeDir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  return passwdHome();
}

Error writeWholeFile(const std::string& path, std::string_view data, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return osError("open", path, errno);
  Error result;
  while (!data.empty()) {
    // write may take only part of the data, so the loop advances by n, and it retries on EINTR.
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      result = osError("write", path, errno);
      break;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  // close runs even after a failed write; its error is kept only when nothing failed before, so
  // the caller sees the first failure.
  if (::close(fd) != 0 && !result) result = osError("close", path, errno);
  return result;
}

}  // namespace skill
