#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "error.h"

// The most a message or command read from standard input may hold.
inline constexpr std::size_t kPipedMessageLimit = 1024 * 1024;

// Fills an empty `text` from standard input when that is not a terminal
// (`echo "..." | vumo chat`, `... | vumo do`): all of it, less its trailing
// line ends; line ends inside stay. Blank input leaves the text empty.
// Input longer than kPipedMessageLimit is the error "<command>: the <noun>
// on standard input exceeds the 1 MiB limit" and leaves `text` as it was.
Error readPipedText(std::string& text, std::string_view command, std::string_view noun);
