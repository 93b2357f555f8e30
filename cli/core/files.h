#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "error.h"

// Creates `dir` with every missing parent, each with `mode`; folders that
// exist are left as they are. A plain file in the way is an error.
Error makeDirs(const std::string& dir, mode_t mode);

// Reads the regular file at `path` (symbolic links followed) into `out`;
// false when it cannot be read, is not a regular file or holds more than
// `limit` bytes. Never waits on a FIFO or a device.
bool readFile(const std::string& path, std::string& out, std::size_t limit);

// Replaces file `path` with `data`, mode exactly `mode`, through a temporary
// file beside it that is renamed over the target once written and synced: a
// failure leaves any earlier file as it was and no temporary behind. Errors
// name the target: "open PATH: cause", then "write", "chmod" or "rename".
Error writeFileAtomic(const std::string& path, std::string_view data, mode_t mode);
