#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/json_value.h"

// Decoding JSON text into records, following one set of rules everywhere:
// unknown keys are ignored, keys match field names without regard to letter
// case, null leaves a field as it was, and a value of the wrong type fails
// the decoding while every other field is still filled.
namespace json {

enum class Decoded {
  Ok,         // every matched value had the right type
  WrongType,  // some value had the wrong type; the other fields are filled
  Invalid,    // not one well-formed JSON value; nothing was filled
};

// A value inside a parsed document, handed to field decoders. It is only
// valid during the callback that receives it.
class Field;

// Fills `out` from a JSON string; null leaves it; any other type fails.
bool decodeString(Field& f, std::string& out);
// Fills `out` from a JSON boolean; null leaves it; any other type fails.
bool decodeBool(Field& f, bool& out);
// Fills `out` from a number written as an integer (no fraction, no
// exponent) within the signed 64-bit range; null leaves it; else fails.
bool decodeInt64(Field& f, std::int64_t& out);
// Fills `out` with the value as a generic Value (numbers as doubles).
bool decodeValue(Field& f, Value& out);
// Fills `out` with the value's text exactly as received (for raw values).
bool decodeRaw(Field& f, std::string& out);
// Calls `each` for every element of a JSON array; null leaves the target
// alone and returns true without calling; any other type fails.
// `each` returns false when that element had the wrong type.
bool decodeArray(Field& f, const std::function<bool(Field&)>& each);
// Decodes a JSON object into a record: for each member whose key equals one
// of `names` without regard to ASCII letter case, calls `set` with the index
// of that name. Null is accepted as an empty record; a non-object fails.
// `set` returns false when the member had the wrong type.
bool decodeObject(Field& f, std::initializer_list<std::string_view> names,
                  const std::function<bool(std::size_t, Field&)>& set);
// True when the value is JSON null.
bool isNull(Field& f);

// Parses `text` and hands its root value to `root`; see Decoded.
Decoded decode(std::string_view text, const std::function<bool(Field&)>& root);

// Decodes `text` as a generic value; false (and `out` untouched) unless Ok.
bool parseValue(std::string_view text, Value& out);

}  // namespace json
