#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Reading a protocol message without building it as a whole: its members
// are visited as text, by their exact names, and only the values that are
// needed get decoded. An identifier keeps its exact text that way (a large
// integer would not survive as a double), and a message of many small values
// costs no memory beyond its own text.
namespace mcp {

// Calls `each(key, value)` for every member of `object`, in order, with the
// key decoded and the value as the text of one JSON value. `object` must be
// well-formed JSON (as json::isValid takes it); false, with no call, when it
// is not an object. `each` returns false to stop early.
bool forEachMember(std::string_view object,
                   const std::function<bool(const std::string& key, std::string_view value)>& each);

// Calls `each(value)` for every element of `array`, in order, with the
// text of one JSON value. `array` must be well-formed JSON; false, with no
// call, when it is not an array.
bool forEachElement(std::string_view array,
                    const std::function<void(std::string_view value)>& each);

// True when the well-formed JSON `value` nests arrays and objects more than
// `limit` deep (a scalar is 0 deep, `[]` is 1). Stops reading at the first
// container past the limit.
bool deeperThan(std::string_view value, std::size_t limit);

// The string that the JSON text `value` holds; none when it is no string.
std::optional<std::string> decodeString(std::string_view value);

// The JSON type of the well-formed value `value`, by its first byte.
enum class JsonType { Object, Array, String, Number, Boolean, Null };
JsonType typeOf(std::string_view value);

// `text` without JSON white space at both ends.
std::string_view trimJson(std::string_view text);

}  // namespace mcp
