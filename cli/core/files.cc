#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace {

// True when `e` from stat says a folder on the way is missing or is not a
// folder, which creating the parents finds out where.
bool missingOnTheWay(int e) { return e == ENOENT || e == ENOTDIR; }

// Writes all of `data` to `fd`.
bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {  // no progress and no error: it would never end
      errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads from `fd` until the end, failing once more than `limit` bytes came.
bool readAll(int fd, std::string& out, std::size_t limit) {
  std::string got;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    if (static_cast<std::size_t>(n) > limit - got.size()) return false;
    got.append(buf, static_cast<std::size_t>(n));
  }
  out = std::move(got);
  return true;
}

// The folder part of `path` with its final separator, "" when it has none.
std::string_view folderOf(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

}  // namespace

Error makeDirs(const std::string& dir, mode_t mode) {
  // A loop, not a recursion: a path of many thousand components must fail
  // with the platform's error rather than exhaust the stack.
  std::vector<std::size_t> missing;  // ends of the prefixes to create, deepest first
  std::size_t end = dir.size();
  for (;;) {
    const std::string prefix = dir.substr(0, end);
    struct stat st;
    if (::stat(prefix.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return osError("mkdir", prefix, ENOTDIR);
      break;
    }
    if (!missingOnTheWay(errno)) return osError("mkdir", prefix, errno);
    missing.push_back(end);
    std::size_t slash = dir.find_last_of('/', end - 1);
    while (slash != std::string::npos && slash > 0 && dir[slash - 1] == '/') --slash;
    if (slash == std::string::npos || slash == 0) break;
    end = slash;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const std::string prefix = dir.substr(0, *it);
    if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) {
      return osError("mkdir", prefix, errno);
    }
  }
  return {};
}

bool readFile(const std::string& path, std::string& out, std::size_t limit) {
  // Non-blocking, so that opening a FIFO returns at once; the type check
  // then turns it and any device away before a byte is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<std::uintmax_t>(st.st_size) <= limit && readAll(fd, out, limit);
  ::close(fd);
  return ok;
}

Error writeFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  std::string_view folder = folderOf(path);
  std::string tmp = std::string(folder) + "." + path.substr(folder.size()) + ".XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return osError("open", path, errno);
  Error err;
  if (!writeAll(fd, data)) err = osError("write", path, errno);
  if (!err && ::fchmod(fd, mode) != 0) err = osError("chmod", path, errno);
  if (!err && ::fsync(fd) != 0) err = osError("write", path, errno);
  if (::close(fd) != 0 && !err) err = osError("write", path, errno);
  if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = osError("rename", path, errno);
  if (err) ::unlink(tmp.c_str());
  return err;
}
