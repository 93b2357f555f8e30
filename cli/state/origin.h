#pragma once

#include <string_view>

// True when `a` and `b` name the same service origin: scheme and host alike
// without regard to letter case, a missing port counting as the scheme's
// default, and any path (trailing slashes included) left out. Text that does
// not read as a URL matches only the same text, trailing slashes aside.
bool sameOrigin(std::string_view a, std::string_view b);
