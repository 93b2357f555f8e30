#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// `p` cleaned lexically: doubled separators and "." elements go, ".."
// consumes the element before it, no trailing separator; "." when empty.
std::string cleanPath(std::string_view p);

// The non-empty `parts` joined with "/" and cleaned; "" when all are empty.
std::string joinPath(std::initializer_list<std::string_view> parts);
