/*
 * Checks a tool call's JSON arguments against its parameter list, and describes that same list as
 * a JSON Schema. checkArguments walks each member of the object and matches it to a Param.
 * takeValue then converts the value and stores it in a scratch Arguments. Unknown, ill-typed and
 * missing members all go to Problems, which keeps the first five. Only when nothing is wrong is
 * the scratch moved into the caller's Arguments, so a failed check leaves it as it was.
 */
#include "mcp/arguments.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

#include "mcp/json_members.h"

namespace mcp {
namespace {

// Enough problems for a model to correct a call; a flood of unknown
// members is not repeated back whole.
constexpr std::size_t kMostProblems = 5;

// Null when no parameter has that name; checkArguments reports such a member as unknown.
const Param* findParam(std::span<const Param> params, std::string_view name) {
  for (const Param& p : params) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

std::string choiceList(std::span<const std::string_view> choices) {
  std::string list;
  for (std::string_view c : choices) {
    if (!list.empty()) list += ", ";
    list += c;
  }
  return list;
}

// Appended to an unknown-argument problem so the model sees what it may use, e.g. "this tool takes
// message, id" for two parameters.
std::string paramNames(std::span<const Param> params) {
  if (params.empty()) return "this tool takes no arguments";
  std::string list = "this tool takes ";
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i > 0) list += ", ";
    list += params[i].name;
  }
  return list;
}

// An empty list allows any value; only string and id values reach this, as booleans return
// earlier.
bool isChoice(std::span<const std::string_view> choices, std::string_view value) {
  if (choices.empty()) return true;
  for (std::string_view c : choices) {
    if (c == value) return true;
  }
  return false;
}

// The integer that the JSON number `number` holds, in decimal; none when
// it has a fraction. Written plainly it is kept as written, however long.
std::optional<std::string> integerText(std::string_view number) {
  number = trimJson(number);
  // A number with no fraction or exponent, such as 12345678901234567890, is returned as written,
  // even past what a long long holds.
  if (number.find_first_of(".eE") == std::string_view::npos) return std::string(number);
  // Otherwise it goes through a double: "1.5e3" gives "1500", while "2.5", "1e300" (at or past
  // 2^53) and non-finite values give none.
  const double d = std::strtod(std::string(number).c_str(), nullptr);
  constexpr double kExact = 9007199254740992.0;  // 2^53: every integer below is exact
  if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) >= kExact) return std::nullopt;
  return std::to_string(static_cast<long long>(d));
}

// Takes `value` as argument `p` into `out`; the problem when it does not
// fit, else an empty text.
std::string takeValue(const Param& p, std::string_view value, Arguments& out) {
  const std::string name = json::quote(p.name);
  const JsonType type = typeOf(value);
  // A boolean parameter takes only JSON true or false, and the flag is true exactly when the
  // literal starts with 't'.
  if (p.type == ArgType::Boolean) {
    if (type != JsonType::Boolean) return "argument " + name + " must be a boolean";
    out.flags[std::string(p.name)] = trimJson(value).front() == 't';
    return {};
  }
  // s stays empty for a type the parameter does not take: a number is converted only for an Id, so
  // 7 for a String parameter fails with "must be a string".
  std::optional<std::string> s;
  if (type == JsonType::String) s = decodeString(value);
  if (p.type == ArgType::Id && type == JsonType::Number) s = integerText(value);
  if (!s && p.type == ArgType::Id) return "argument " + name + " must be a string or an integer";
  if (!s) return "argument " + name + " must be a string";
  if (s->size() > kArgumentLimit) return "argument " + name + " is longer than 1 MiB";
  if (!isChoice(p.choices, *s)) {
    return "argument " + name + " must be one of: " + choiceList(p.choices);
  }
  // A later value for the same name replaces an earlier one.
  out.texts[std::string(p.name)] = std::move(*s);
  return {};
}

// Problems for a model to read: the first few, then how many more.
class Problems {
 public:
  // Empty texts are dropped, so takeValue's success result can be passed straight in; after five
  // problems the rest are only counted.
  void add(std::string problem) {
    if (problem.empty()) return;
    if (told_.size() < kMostProblems) {
      told_.push_back(std::move(problem));
    } else {
      ++untold_;
    }
  }
  bool empty() const { return told_.empty(); }
  // Seven unknown members give five problems joined by "; ", then "; and 2 more".
  std::string text() const {
    std::string t;
    for (const std::string& p : told_) t += (t.empty() ? "" : "; ") + p;
    if (untold_ > 0) t += "; and " + std::to_string(untold_) + " more";
    return t;
  }

 private:
  std::vector<std::string> told_;
  std::size_t untold_ = 0;
};

}  // namespace

// Returns a copy; an empty result cannot tell an absent argument from an empty string, which has()
// can.
std::string Arguments::text(std::string_view name) const {
  const auto it = texts.find(name);
  return it == texts.end() ? std::string() : it->second;
}

bool Arguments::flag(std::string_view name) const {
  const auto it = flags.find(name);
  return it != flags.end() && it->second;
}

bool Arguments::has(std::string_view name) const {
  return texts.contains(name) || flags.contains(name);
}

// Matches what checkArguments accepts: an Id allows string or integer, choices become an enum, and
// additionalProperties false mirrors the refusal of unknown names.
void writeInputSchema(json::Writer& w, std::span<const Param> params) {
  w.beginObject();
  w.key("type");
  w.string("object");
  w.key("properties");
  w.beginObject();
  for (const Param& p : params) {
    w.key(p.name);
    w.beginObject();
    if (p.type == ArgType::Id) {
      w.key("anyOf");
      w.beginArray();
      for (std::string_view t : {"string", "integer"}) {
        w.beginObject();
        w.key("type");
        w.string(t);
        w.endObject();
      }
      w.endArray();
    } else {
      w.key("type");
      w.string(p.type == ArgType::String ? "string" : "boolean");
    }
    if (!p.choices.empty()) {
      w.key("enum");
      w.beginArray();
      for (std::string_view c : p.choices) w.string(c);
      w.endArray();
    }
    w.key("description");
    w.string(p.description);
    w.endObject();
  }
  w.endObject();
  w.key("required");
  w.beginArray();
  for (const Param& p : params) {
    if (p.need == Need::Required) w.string(p.name);
  }
  w.endArray();
  w.key("additionalProperties");
  w.boolean(false);
  w.endObject();
}

std::string checkArguments(std::string_view argumentsJson, std::span<const Param> params,
                           Arguments& out) {
  // An empty text counts as JSON null, so a tool with required parameters still reports each one
  // as missing.
  const JsonType type = argumentsJson.empty() ? JsonType::Null : typeOf(argumentsJson);
  if (type != JsonType::Object && type != JsonType::Null) return "arguments must be a JSON object";
  Problems problems;
  Arguments found;
  std::set<std::string_view> given;
  if (type == JsonType::Object) {
    // The callback always returns true, so every member is seen and every problem is counted.
    forEachMember(argumentsJson, [&](const std::string& key, std::string_view value) {
      const Param* p = findParam(params, key);
      if (p == nullptr) {
        problems.add("unknown argument " + json::quote(key) + " (" + paramNames(params) + ")");
        return true;
      }
      // given holds views of the Param names, which live as long as params, not of the member
      // keys.
      given.insert(p->name);
      problems.add(takeValue(*p, value, found));
      return true;
    });
  }
  // Runs after the members, so missing-argument problems come after type and unknown-name ones.
  for (const Param& p : params) {
    if (p.need == Need::Required && !given.contains(p.name)) {
      problems.add("missing required argument " + json::quote(p.name));
    }
  }
  // `out` is replaced only when there is no problem; on failure it keeps whatever it held.
  if (!problems.empty()) return problems.text();
  out = std::move(found);
  return {};
}

}  // namespace mcp
