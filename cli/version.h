#pragma once

#include <string_view>

// The program's version, shown by `vumo version` and sent in User-Agent.
inline constexpr std::string_view version = VUMO_VERSION;
