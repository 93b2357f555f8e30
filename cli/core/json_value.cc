#include "core/json_value.h"

namespace json {

const Value* Value::member(std::string_view key) const {
  const Members* members = object();
  if (!members) return nullptr;
  for (const auto& [name, value] : *members) {
    if (name == key) return &value;
  }
  return nullptr;
}

}  // namespace json
