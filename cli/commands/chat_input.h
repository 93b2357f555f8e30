#pragma once

#include <cstddef>
#include <string>

#include "error.h"

// The most a message read from standard input may hold.
inline constexpr std::size_t kPipedMessageLimit = 1024 * 1024;

// Fills an empty `message` from standard input when that is not a
// terminal (`echo "..." | vumo chat`): all of it, less its trailing line
// ends; line ends inside stay. Blank input leaves the message empty. Input
// longer than kPipedMessageLimit is an error and leaves `message` as it was.
Error readPipedMessage(std::string& message);
