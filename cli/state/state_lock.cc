/*
 * Takes the state lock in the configuration directory. It first makes sure the directory is there,
 * creating it with mode 0700 for Folder::Create. It then maps the lock's outcome onto the busy
 * error or the unlocked note of StateLock.
 */
#include "state/state_lock.h"

#include <sys/stat.h>

#include "core/files.h"
#include "core/path.h"
#include "state/config.h"

namespace {

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string shownWait(std::chrono::milliseconds wait) {
  const auto ms = wait.count();
  // 5000 ms is shown as "5 s"; 1500 ms, not a whole number of seconds, as "1500 ms".
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

StateLock lockState(Folder folder, std::chrono::milliseconds wait) {
  StateLock s;
  const std::string dir = configDir();
  if (dir.empty()) return s;
  const bool there = folder == Folder::Create ? !makeDirs(dir, 0700) : isDirectory(dir);
  if (!there) return s;
  const std::string path = joinPath({dir, kStateLockFile});
  s.held = lockFile(path, wait);
  // Only Busy stops the change; Unsupported lets it go ahead and keeps the lock's cause for the
  // trace.
  switch (s.held.state()) {
    case Locked::Held:
      break;
    case Locked::Busy:
      // A process that has ended holds no lock: this one is stuck, or
      // stopped (Ctrl-Z) in the middle of a change.
      s.busy = fail(path + " has been held by another vumo process for over " + shownWait(wait) +
                    " — end that process, then try again");
      break;
    case Locked::Unsupported:
      s.unlocked = "writing without a lock: " + s.held.cause().text;
      break;
  }
  return s;
}
