#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/file_lock.h"
#include "error.h"

// The lock file of the configuration directory. Sign-in, sign-out and the
// chat's record step each hold it while they read and replace the state
// files, so that processes (and the threads of `vumo mcp`) never interleave
// their changes. It is never removed: a process waiting on it must find the
// same file as the next one that comes.
inline constexpr std::string_view kStateLockFile = "state.lock";

// How long a change waits for another process's change to end.
inline constexpr std::chrono::milliseconds kStateLockWait{5000};

// Whether taking the lock may create the configuration directory.
enum class Folder {
  Create,    // a change that writes: the directory is made when missing
  Existing,  // a change that only removes: a missing directory has nothing to remove
};

// The state lock as taken, held while this lives.
struct StateLock {
  FileLock held;
  // Another process held the lock for the whole wait: the change must not
  // go ahead. The text names the lock file and what to do.
  Error busy;
  // The change goes ahead without the lock: why, one line for the
  // VUMO_DEBUG trace (the lock file cannot be opened, or its file system
  // takes no locks). Empty when the lock is held or none was needed.
  std::string unlocked;
};

// Takes the state lock of the configuration directory, waiting up to
// `wait` for another holder to let it go. Without a configuration
// directory (one that cannot be made, or for Folder::Existing one that is
// not there) nothing is taken and nothing is said: the change then fails,
// or has nothing to do, on its own.
StateLock lockState(Folder folder, std::chrono::milliseconds wait = kStateLockWait);
