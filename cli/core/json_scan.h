#pragma once

#include <cstddef>
#include <string_view>

namespace json {

// True when `text` is exactly one well-formed JSON value, optionally
// surrounded by JSON white space (space, tab, carriage return, line feed).
// Bytes inside strings are not checked for valid UTF-8. Containers nested
// deeper than 10,000 levels (kMaxDepth) make a text invalid, here as in
// decoding, re-indenting and Writer::raw.
bool isValid(std::string_view text);

// The length of the well-formed JSON value that starts at text[0] (no
// leading white space), or 0 when none starts there.
std::size_t valueLength(std::string_view text);

}  // namespace json
