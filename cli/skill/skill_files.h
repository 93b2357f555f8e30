#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "error.h"

namespace skill {

// The user's home directory: $HOME when set and non-empty, else the password
// database's entry for this user, else empty.
std::string homeDir();

// Writes `data` as the whole content of file `path`: created with `mode` when
// missing, truncated (keeping its mode) when present. Fails with the
// platform's error for the step that failed ("open PATH: cause", "write ...").
Error writeWholeFile(const std::string& path, std::string_view data, mode_t mode);

}  // namespace skill
