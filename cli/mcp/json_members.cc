/*
 * Walks JSON text by offsets instead of building a tree: json::valueLength measures one whole
 * value, and forEachMember and forEachElement step from value to comma to value, handing each on
 * as a slice of the input. Only keys, and whatever is given to decodeString, go through
 * json::parseValue. deeperThan and typeOf also read raw bytes, so all of these depend on the text
 * having been checked as well formed first.
 */
#include "mcp/json_members.h"

#include "core/json_decode.h"
#include "core/json_relayout.h"
#include "core/json_scan.h"

namespace mcp {
namespace {

std::size_t skipSpace(std::string_view text, std::size_t at) {
  while (at < text.size() && json::isJsonSpace(text[at])) ++at;
  return at;
}

}  // namespace

std::string_view trimJson(std::string_view text) {
  const std::size_t start = skipSpace(text, 0);
  std::size_t end = text.size();
  while (end > start && json::isJsonSpace(text[end - 1])) --end;
  return text.substr(start, end - start);
}

bool forEachMember(
    std::string_view object,
    const std::function<bool(const std::string& key, std::string_view value)>& each) {
  object = trimJson(object);
  if (object.empty() || object.front() != '{') return false;
  std::size_t at = skipSpace(object, 1);
  if (at < object.size() && object[at] == '}') return true;
  while (at < object.size()) {
    const std::size_t keyLength = json::valueLength(object.substr(at));
    const std::optional<std::string> key = decodeString(object.substr(at, keyLength));
    if (!key || keyLength == 0) return true;  // not well formed: the caller checked it was
    // Steps over the space after the key, then one byte taken to be the colon, then the space
    // before the value: in `"a" : 1`, keyLength is 3, the colon is at 4 and the value starts at 6.
    at = skipSpace(object, skipSpace(object, at + keyLength) + 1);  // past the colon
    const std::size_t valueLength = json::valueLength(object.substr(at));
    if (valueLength == 0) return true;
    // A false from `each` stops the walk but still returns true, because the result only says
    // whether the text was an object.
    if (!each(*key, object.substr(at, valueLength))) return true;
    at = skipSpace(object, at + valueLength);
    if (at >= object.size() || object[at] != ',') break;
    at = skipSpace(object, at + 1);
  }
  return true;
}

bool forEachElement(std::string_view array,
                    const std::function<void(std::string_view value)>& each) {
  array = trimJson(array);
  if (array.empty() || array.front() != '[') return false;
  std::size_t at = skipSpace(array, 1);
  // The empty array needs no separate check here: the loop condition stops at a closing bracket
  // straight away.
  while (at < array.size() && array[at] != ']') {
    const std::size_t length = json::valueLength(array.substr(at));
    if (length == 0) return true;  // not well formed: the caller checked it was
    each(array.substr(at, length));
    at = skipSpace(array, at + length);
    if (at >= array.size() || array[at] != ',') break;
    at = skipSpace(array, at + 1);
  }
  return true;
}

bool deeperThan(std::string_view value, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  // Brackets are counted only outside strings, and each closing one lowers the depth again, so in
  // `[[1],[2],[3]]` the depth reaches 2 three times but never 3.
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character cannot end the string
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > limit) return true;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return false;
}

std::optional<std::string> decodeString(std::string_view value) {
  value = trimJson(value);
  if (value.empty() || value.front() != '"') return std::nullopt;
  json::Value v;
  // Text that starts with a quote but fails to parse, or parses to something other than a string,
  // gives none.
  if (!json::parseValue(value, v) || v.string() == nullptr) return std::nullopt;
  return std::move(std::get<std::string>(v.v));
}

JsonType typeOf(std::string_view value) {
  value = trimJson(value);
  // Only the first byte decides, so empty text counts as null, and any other opener, such as `-`
  // or a digit, counts as a number.
  switch (value.empty() ? 'n' : value.front()) {
    case '{':
      return JsonType::Object;
    case '[':
      return JsonType::Array;
    case '"':
      return JsonType::String;
    case 't':
    case 'f':
      return JsonType::Boolean;
    case 'n':
      return JsonType::Null;
    default:
      return JsonType::Number;
  }
}

}  // namespace mcp
