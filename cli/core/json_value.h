#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace json {

struct Value;
// Object members in the order of the text; a repeated key keeps its first
// position and takes the last value.
using Members = std::vector<std::pair<std::string, Value>>;
using Elements = std::vector<Value>;

// A decoded JSON value of any shape; numbers are held as doubles.
struct Value {
  std::variant<std::monostate, bool, double, std::string, Elements, Members> v;

  // Defined where Members is complete: a member's pair names Value, so the
  // variant cannot be copied or destroyed inside this definition.
  Value();
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  bool isNull() const { return std::holds_alternative<std::monostate>(v); }
  const bool* boolean() const { return std::get_if<bool>(&v); }
  const double* number() const { return std::get_if<double>(&v); }
  const std::string* string() const { return std::get_if<std::string>(&v); }
  const Elements* array() const { return std::get_if<Elements>(&v); }
  const Members* object() const { return std::get_if<Members>(&v); }

  // The member named exactly `key` (letter case counts), or nullptr.
  const Value* member(std::string_view key) const;
};

}  // namespace json
