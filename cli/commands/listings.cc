#include "commands/listings.h"

#include <string>
#include <vector>

#include "api/request.h"
#include "core/block_writer.h"
#include "core/json_decode.h"
#include "core/json_indent.h"
#include "core/json_value.h"
#include "core/text.h"
#include "output.h"

namespace {

// Fills `out` from the elements of a reply's one list, each read by
// `decodeElement`; a missing or null list gives none, and a repeated one
// replaces the earlier. False when the reply does not decode.
template <typename T>
bool decodeList(std::string_view reply, std::string_view name, std::vector<T>& out,
                bool (*decodeElement)(json::Field&, std::vector<T>&)) {
  return json::decode(reply, [&](json::Field& root) {
           return json::decodeObject(root, {name}, [&](std::size_t, json::Field& f) {
             out.clear();
             return json::decodeArray(f, [&](json::Field& e) { return decodeElement(e, out); });
           });
         }) == json::Decoded::Ok;
}

// A schedule is an object or null, kept whole: its members are read by
// their exact names.
bool decodeSchedule(json::Field& f, std::vector<json::Value>& out) {
  out.emplace_back();
  if (json::isNull(f)) return true;
  return json::decodeValue(f, out.back()) && out.back().object() != nullptr;
}

void printSchedule(const json::Value& schedule) {
  const json::Value* enabled = schedule.member("enabled");
  const bool on = enabled != nullptr && enabled->boolean() && *enabled->boolean();
  writeOut("#" + text::formatValue(schedule.member("id")) + "  [" + (on ? "on" : "off") + "]  " +
           text::formatValue(schedule.member("describe")) + " — " +
           text::formatValue(schedule.member("command")) + "\n");
}

struct Skill {
  std::string id;
  std::string name;
  std::string description;
  bool connected = false;
};

bool decodeSkill(json::Field& f, std::vector<Skill>& out) {
  Skill& s = out.emplace_back();
  return json::decodeObject(f, {"id", "name", "description", "connected"},
                            [&](std::size_t i, json::Field& m) {
                              switch (i) {
                                case 0:
                                  return json::decodeString(m, s.id);
                                case 1:
                                  return json::decodeString(m, s.name);
                                case 2:
                                  return json::decodeString(m, s.description);
                                default:
                                  return json::decodeBool(m, s.connected);
                              }
                            });
}

void printSkill(const Skill& s) {
  const std::string_view state = s.connected ? "● connected" : "○ not connected";
  writeOut(text::padRight(s.name, 8) + " " + text::padRight(state, 16) + " " + s.description +
           "\n");
}

// Writes `reply` re-indented, then `end`, as the output is produced.
void printIndented(std::string_view reply, std::string_view end) {
  BlockWriter out([](std::string_view block) { writeOut(block); });
  json::indent(reply, out);
  out.append(end);
  out.flush();
}

// A reply that does not fit the listing is still shown, as it came.
void printRaw(std::string_view reply) { printIndented(reply, ""); }

}  // namespace

Error printSchedules(std::string_view reply) {
  std::vector<json::Value> schedules;
  if (!decodeList(reply, "schedules", schedules, decodeSchedule)) {
    printRaw(reply);
    return {};
  }
  if (schedules.empty()) writeOut("No scheduled tasks.\n");
  for (const json::Value& s : schedules) printSchedule(s);
  return {};
}

Error printSkills(std::string_view reply) {
  std::vector<Skill> skills;
  if (!decodeList(reply, "skills", skills, decodeSkill)) {
    printRaw(reply);
    return {};
  }
  for (const Skill& s : skills) printSkill(s);
  return {};
}

Error cmdGetPrint(std::string_view path, Output output, Printer printer) {
  Reply r = request("GET", path, std::nullopt, Auth::Required);
  if (r.error) return r.error;
  if (output == Output::Json || printer == nullptr) {
    printIndented(r.body, "\n");
    return {};
  }
  return printer(r.body);
}

Error cmdWhoami(const Invocation& in) { return cmdGetPrint("/v1/me", in.output, nullptr); }

Error cmdSchedules(const Invocation& in) {
  return cmdGetPrint("/v1/schedules", in.output, printSchedules);
}

Error cmdSkills(const Invocation& in) { return cmdGetPrint("/v1/skills", in.output, printSkills); }
