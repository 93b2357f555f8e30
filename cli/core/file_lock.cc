#include "core/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

// flock rather than fcntl's record locks: a flock lock belongs to the open
// file, so two threads of one process (the workers of `vumo mcp`) exclude
// each other just as two processes do, and closing some other descriptor
// of the same file never drops it, as it drops a record lock. On NFS the
// kernel carries flock over as a lock on the whole file, seen by every
// client. A file system that takes no locks at all fails the call (ENOLCK,
// EOPNOTSUPP, ENOSYS): the caller hears that as Locked::Unsupported.

FileLock::FileLock(FileLock&& other) noexcept
    : state_(other.state_), cause_(std::move(other.cause_)), fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    state_ = other.state_;
    cause_ = std::move(other.cause_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  // Closing the only descriptor of the open file lets the lock go.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

// Opens the lock file for reading and writing: NFS grants the exclusive
// lock only on a file open for writing. A symbolic link is not followed.
int openLockFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fd;
  // A umask may have taken bits away: the file is the owner's alone.
  struct stat st;
  if (::fstat(fd, &st) == 0 && (st.st_mode & 07777) != 0600 && st.st_uid == ::geteuid()) {
    (void)::fchmod(fd, 0600);
  }
  return fd;
}

}  // namespace

FileLock lockFile(const std::string& path, std::chrono::milliseconds wait) {
  using Clock = std::chrono::steady_clock;
  const int fd = openLockFile(path);
  if (fd < 0) return FileLock(Locked::Unsupported, osError("open", path, errno));
  const Clock::time_point deadline = Clock::now() + wait;
  std::chrono::milliseconds pause(1);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FileLock(fd);
    const int e = errno;
    if (e == EINTR) continue;
    if (e != EWOULDBLOCK) {
      ::close(fd);
      return FileLock(Locked::Unsupported, osError("flock", path, e));
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      ::close(fd);
      return FileLock(Locked::Busy, {});
    }
    // A holder usually lets go within milliseconds: ask again soon, then
    // less often, so that a long wait costs little.
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}
