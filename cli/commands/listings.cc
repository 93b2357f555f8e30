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

// A reply whose one member is a list of T.
template <typename T>
struct Listing {
  std::vector<T> entries;
};

// The list member of a Listing, each element read by `kElement`; null gives
// none, and a repeated list replaces the earlier.
template <typename T, bool (*kElement)(json::Reader&, std::vector<T>&)>
bool decodeEntries(json::Reader& r, Listing<T>& listing) {
  listing.entries.clear();
  return r.array([&](json::Reader& e) { return kElement(e, listing.entries); });
}

// Fills `out` from a reply's one list; a missing list gives none. False
// when the reply does not decode.
template <typename T, std::size_t N>
bool decodeList(std::string_view reply, const json::Field<Listing<T>> (&fields)[N],
                std::vector<T>& out) {
  Listing<T> listing;
  if (json::decode(reply, listing, fields) != json::Decoded::Ok) return false;
  out = std::move(listing.entries);
  return true;
}

// A schedule is an object or null, kept whole: its members are read by
// their exact names.
bool decodeSchedule(json::Reader& r, std::vector<json::Value>& out) {
  json::Value& schedule = out.emplace_back();
  if (r.isNull()) return true;
  return r.read(schedule) && schedule.object() != nullptr;
}

constexpr json::Field<Listing<json::Value>> kScheduleListing[] = {
    {"schedules", decodeEntries<json::Value, decodeSchedule>}};

void printSchedule(const json::Value& schedule) {
  const json::Value* enabled = schedule.member("enabled");
  const bool on = enabled != nullptr && enabled->boolean() && *enabled->boolean();
  writeOutShown("#" + text::formatValue(schedule.member("id")) + "  [" + (on ? "on" : "off") +
                "]  " + text::formatValue(schedule.member("describe")) + " — " +
                text::formatValue(schedule.member("command")) + "\n");
}

struct Skill {
  std::string id;
  std::string name;
  std::string description;
  bool connected = false;
};

constexpr json::Field<Skill> kSkillFields[] = {
    {"id", &Skill::id},
    {"name", &Skill::name},
    {"description", &Skill::description},
    {"connected", &Skill::connected},
};

bool decodeSkill(json::Reader& r, std::vector<Skill>& out) {
  return r.record(out.emplace_back(), kSkillFields);
}

constexpr json::Field<Listing<Skill>> kSkillListing[] = {
    {"skills", decodeEntries<Skill, decodeSkill>}};

void printSkill(const Skill& s) {
  const std::string_view state = s.connected ? "● connected" : "○ not connected";
  writeOut(text::padRight(shownOn(Stream::Out, s.name), 8) + " " + text::padRight(state, 16) + " " +
           shownOn(Stream::Out, s.description) + "\n");
}

// A reply that does not fit the listing is still shown, as it came.
void printRaw(std::string_view reply) { printIndented(reply, ""); }

}  // namespace

Error printSchedules(std::string_view reply) {
  std::vector<json::Value> schedules;
  if (!decodeList(reply, kScheduleListing, schedules)) {
    printRaw(reply);
    return {};
  }
  if (schedules.empty()) writeOut("No scheduled tasks.\n");
  for (const json::Value& s : schedules) printSchedule(s);
  return {};
}

Error printSkills(std::string_view reply) {
  std::vector<Skill> skills;
  if (!decodeList(reply, kSkillListing, skills)) {
    printRaw(reply);
    return {};
  }
  for (const Skill& s : skills) printSkill(s);
  return {};
}

// Writes `reply` re-indented, then `end`, as the output is produced; on a
// terminal the service's control characters are shown visibly.
void printIndented(std::string_view reply, std::string_view end) {
  ShownOut shown;
  BlockWriter out([&](std::string_view block) { shown.write(block); });
  json::indent(reply, out);
  out.flush();
  shown.finish();
  writeOut(end);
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
