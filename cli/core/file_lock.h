#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "error.h"

// How asking for a lock ended.
enum class Locked {
  Held,         // the lock is ours while the FileLock lives
  Busy,         // another holder kept it for the whole wait
  Unsupported,  // the lock file cannot be opened or its file system takes no locks
};

// An exclusive advisory lock on a file, released when the object goes (or
// its process ends, however it ends).
class FileLock {
 public:
  FileLock() = default;
  FileLock(Locked state, Error cause) : state_(state), cause_(std::move(cause)) {}
  explicit FileLock(int fd) : state_(Locked::Held), fd_(fd) {}
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // How the asking ended.
  Locked state() const { return state_; }
  // For Locked::Unsupported, the system's error ("flock PATH: operation not supported").
  const Error& cause() const { return cause_; }

 private:
  void release();

  Locked state_ = Locked::Unsupported;
  Error cause_;
  int fd_ = -1;
};

// Takes the exclusive lock on the file at `path`, created with mode 0600
// when missing, asking again every few milliseconds while another holder
// keeps it, until `wait` has passed.
FileLock lockFile(const std::string& path, std::chrono::milliseconds wait);
