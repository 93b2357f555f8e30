/*
 * Checks a tool's structured result, given as JSON text, against its output schema, returning the
 * first problem as a sentence that says where it is, or an empty string when the value fits.
 * schemaMismatch parses the schema once. The value is never parsed whole: check walks it with
 * forEachMember and forEachElement and recurses with a path such as `a.b[2]`. For each schema node
 * it tries anyOf, type, enum and then members or items, in that order, and stops at the first
 * problem. Keywords it does not look for are ignored.
 */
#include "mcp/output_check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "core/json_decode.h"
#include "core/json_write.h"
#include "mcp/json_members.h"

namespace mcp {
namespace {

std::string typeName(JsonType t) {
  switch (t) {
    case JsonType::Object:
      return "object";
    case JsonType::Array:
      return "array";
    case JsonType::String:
      return "string";
    case JsonType::Number:
      return "number";
    case JsonType::Boolean:
      return "boolean";
    case JsonType::Null:
      return "null";
  }
  return "value";
}

// A number is an integer when its value has no fraction, however it is
// written (1.0 and 1e3 are), as the clients' validators read it.
bool isInteger(std::string_view number) {
  const std::string text(trimJson(number));
  // strtod reads `1e3` as 1000, which has no fraction. A number beyond the range of a double
  // becomes infinite and so is not an integer.
  const double d = std::strtod(text.c_str(), nullptr);
  return std::isfinite(d) && std::floor(d) == d;
}

bool hasType(std::string_view value, const std::string& type) {
  const JsonType t = typeOf(value);
  // `integer` is not a JsonType, so it is checked as a number with no fraction. Every other type
  // name is compared with typeName's text, so an unknown name never matches.
  if (type == "integer") return t == JsonType::Number && isInteger(value);
  return typeName(t) == type;
}

std::string article(const std::string& type) {
  const bool vowel =
      !type.empty() && std::string_view("aeiou").find(type[0]) != std::string_view::npos;
  return (type == "null" ? "" : vowel ? "an " : "a ") + type;
}

std::string member(const std::string& path, const std::string& key) {
  return path.empty() ? key : path + "." + key;
}

std::string described(const std::string& path) {
  return path.empty() ? "the structured content" : path;
}

std::string check(std::string_view value, const json::Value& schema, const std::string& path);

// The alternatives of anyOf: the first that fits wins; when none does, the
// problem of the one whose type the value has, or else the types allowed.
std::string checkAnyOf(std::string_view value, const json::Elements& alternatives,
                       const std::string& path) {
  std::vector<std::string> types;
  std::string closest;
  for (const json::Value& alternative : alternatives) {
    // Each alternative is checked in full. Keeping the problem from the first alternative whose
    // type the value already has means that a string missing a string alternative's enum reports
    // that enum rather than a list of types.
    std::string problem = check(value, alternative, path);
    if (problem.empty()) return {};
    const json::Value* type = alternative.member("type");
    if (type != nullptr && type->string()) {
      types.push_back(*type->string());
      if (hasType(value, *type->string()) && closest.empty()) closest = std::move(problem);
    }
  }
  if (!closest.empty()) return closest;
  std::string allowed;
  for (std::size_t i = 0; i < types.size(); ++i) {
    // For string, number and null this builds `a string, a number or null`.
    allowed += (i == 0 ? "" : i + 1 == types.size() ? " or " : ", ") + article(types[i]);
  }
  return described(path) + " must be " + allowed + ", not " + article(typeName(typeOf(value)));
}

std::string checkMembers(std::string_view object, const json::Value& schema,
                         const std::string& path) {
  const json::Value* properties = schema.member("properties");
  const json::Value* additional = schema.member("additionalProperties");
  // Only an explicit `additionalProperties: false` forbids members the schema does not list; true
  // or a schema object leaves them allowed.
  const bool closed = additional != nullptr && additional->boolean() && !*additional->boolean();
  std::vector<std::string> seen;
  std::string problem;
  // The visitor returns false at the first bad member, which ends the walk. Every key seen is kept
  // so that required members can be checked afterwards.
  forEachMember(object, [&](const std::string& key, std::string_view v) {
    seen.push_back(key);
    const json::Value* sub = properties != nullptr ? properties->member(key) : nullptr;
    if (sub != nullptr) {
      problem = check(v, *sub, member(path, key));
    } else if (closed) {
      problem = described(path) + " has a member " + json::quote(key) + " it may not have";
    }
    return problem.empty();
  });
  if (!problem.empty()) return problem;
  if (const json::Value* required = schema.member("required"); required && required->array()) {
    for (const json::Value& name : *required->array()) {
      if (!name.string()) continue;
      if (std::find(seen.begin(), seen.end(), *name.string()) == seen.end()) {
        return described(path) + " lacks the member " + json::quote(*name.string());
      }
    }
  }
  return {};
}

std::string checkElements(std::string_view array, const json::Value& items,
                          const std::string& path) {
  std::string problem;
  std::size_t i = 0;
  forEachElement(array, [&](std::string_view element) {
    // forEachElement cannot stop early, so once a problem is found the remaining elements are only
    // counted.
    if (problem.empty()) problem = check(element, items, path + "[" + std::to_string(i) + "]");
    ++i;
  });
  return problem;
}

std::string checkEnum(std::string_view value, const json::Elements& choices,
                      const std::string& path) {
  // Only string choices are compared. A value that is not a string matches none of them, and
  // choices that are not strings are left out of the listed alternatives.
  const std::optional<std::string> s = decodeString(value);
  std::string list;
  for (const json::Value& c : choices) {
    if (!c.string()) continue;
    if (s && *s == *c.string()) return {};
    list += (list.empty() ? "" : ", ") + json::quote(*c.string());
  }
  return described(path) + " must be one of " + list;
}

std::string check(std::string_view value, const json::Value& schema, const std::string& path) {
  // Passing anyOf does not end the check: the type, enum and members of the same node still apply.
  if (const json::Value* anyOf = schema.member("anyOf"); anyOf && anyOf->array()) {
    if (std::string problem = checkAnyOf(value, *anyOf->array(), path); !problem.empty()) {
      return problem;
    }
  }
  if (const json::Value* type = schema.member("type"); type && type->string()) {
    if (!hasType(value, *type->string())) {
      return described(path) + " must be " + article(*type->string()) + ", not " +
             article(typeName(typeOf(value)));
    }
  }
  if (const json::Value* choices = schema.member("enum"); choices && choices->array()) {
    if (std::string problem = checkEnum(value, *choices->array(), path); !problem.empty()) {
      return problem;
    }
  }
  const JsonType t = typeOf(value);
  if (t == JsonType::Object) return checkMembers(value, schema, path);
  if (const json::Value* items = schema.member("items"); items && t == JsonType::Array) {
    return checkElements(value, *items, path);
  }
  return {};
}

}  // namespace

std::string schemaMismatch(std::string_view value, std::string_view schema) {
  json::Value parsed;
  if (!json::parseValue(schema, parsed)) return "the tool's output schema does not read";
  return check(value, parsed, "");
}

}  // namespace mcp
