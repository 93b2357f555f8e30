#pragma once

#include <optional>
#include <string>
#include <string_view>

// The help of the command named by `word`, a command word or an alias such
// as "ask" or "-v": usage, what it does and changes, flags, environment and
// examples. None for a word without help of its own ("help", unknown ones).
std::optional<std::string> commandHelp(std::string_view word);
