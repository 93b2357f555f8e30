/*
 * Defines Value's copy, move and destruction where Members is complete, and finds a member by a
 * linear scan returning the first exact name match.
 */
#include "core/json_value.h"

namespace json {

Value::Value() = default;
Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

const Value* Value::member(std::string_view key) const {
  const Members* members = object();
  if (!members) return nullptr;
  for (const auto& [name, value] : *members) {
    if (name == key) return &value;
  }
  return nullptr;
}

}  // namespace json
