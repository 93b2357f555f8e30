#pragma once

#include <string>
#include <string_view>

#include "invocation.h"

// The general usage text printed by `vumo help` and for a missing or unknown
// command word.
std::string usage();

// Writes a help or usage text to standard output: on a terminal, lines
// wider than the window broken at words, each going on under its own
// indentation; pipes and files get the text unchanged.
Error writeHelpText(std::string_view text);

// `vumo help`: prints the help of the command named by the first word after
// it, or else the usage text.
Error cmdHelp(const Invocation& in);

// `vumo --help`, `vumo -h`: prints the usage text, whatever follows.
Error cmdUsage(const Invocation& in);

// `vumo version` (`--version`, `-v`): prints the version line.
Error cmdVersion(const Invocation& in);
