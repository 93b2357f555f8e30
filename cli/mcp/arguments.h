#pragma once

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "core/json_write.h"

// The arguments a tool takes: described to clients as a JSON Schema, and
// checked against that same description before a tool runs.
namespace mcp {

// The longest string an argument may hold.
inline constexpr std::size_t kArgumentLimit = 1024 * 1024;

// An Id is a string or an integer, taken as the text of either: agents
// pass on ids as a listing gave them, numbers included.
enum class ArgType { String, Boolean, Id };
enum class Need { Required, Optional };

// One argument of a tool.
struct Param {
  std::string_view name;
  ArgType type;
  Need need;
  std::string_view description;                    // for a model: what to put there
  std::span<const std::string_view> choices = {};  // the only strings allowed; empty: any
};

// A tool's arguments once they match its parameters.
struct Arguments {
  std::map<std::string, std::string, std::less<>> texts;
  std::map<std::string, bool, std::less<>> flags;

  // The string argument `name`; empty when not given.
  std::string text(std::string_view name) const;
  // The boolean argument `name`; false when not given.
  bool flag(std::string_view name) const;
  // Whether argument `name` was given.
  bool has(std::string_view name) const;
};

// Writes the JSON Schema of an object with exactly `params` as its members.
void writeInputSchema(json::Writer& w, std::span<const Param> params);

// Checks `argumentsJson` (one well-formed JSON value; empty for none given)
// against `params` and fills `out`. Returns what does not match, for a
// model to correct ("missing required argument \"message\""; several joined
// by "; "), or an empty text when everything does.
std::string checkArguments(std::string_view argumentsJson, std::span<const Param> params,
                           Arguments& out);

}  // namespace mcp
