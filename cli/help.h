#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The help of the command named by `word`, a command word or an alias such
// as "ask" or "-v": usage, what it does and changes, flags, environment and
// examples. None for a word without help of its own ("help", unknown ones).
std::optional<std::string> commandHelp(std::string_view word);

// True when some word is exactly "--help" or "-h": the command is then only
// described, never run.
bool asksForHelp(const std::vector<std::string>& words);
