#pragma once

#include <string>

#include "invocation.h"

// The general usage text printed by `vumo help` and for a missing or unknown
// command word.
std::string usage();

// `vumo help` (`--help`, `-h`): prints the usage text.
Error cmdHelp(const Invocation& in);

// `vumo version` (`--version`, `-v`): prints the version line.
Error cmdVersion(const Invocation& in);
