#pragma once

#include <sys/types.h>

#include <string>

#include "error.h"

// Creates `dir` with every missing parent, each with `mode`; folders that
// exist are left as they are. A plain file in the way is an error.
Error makeDirs(const std::string& dir, mode_t mode);

// Reads the whole file at `path` into `out`; false when it cannot be read.
bool readFile(const std::string& path, std::string& out);
