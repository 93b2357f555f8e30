#pragma once

#include <string>
#include <string_view>

namespace json {

// Re-indents one well-formed JSON value by two spaces per level without
// changing any token; white space after the value is kept, white space
// before it dropped. Anything that is not one JSON value comes back as is.
std::string indent(std::string_view text);

}  // namespace json
