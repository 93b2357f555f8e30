#include "commands/listings.h"

#include <string>
#include <vector>

#include "api/http.h"
#include "core/json_decode.h"
#include "core/json_value.h"
#include "core/text.h"
#include "term/io.h"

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

void showSchedule(const json::Value& schedule, ServiceText form, BlockWriter& out) {
  const json::Value* enabled = schedule.member("enabled");
  const bool on = enabled != nullptr && enabled->boolean() && *enabled->boolean();
  out.append(shown(form, "#" + text::formatValue(schedule.member("id")) + "  [" +
                             (on ? "on" : "off") + "]  " +
                             text::formatValue(schedule.member("describe")) + " — " +
                             text::formatValue(schedule.member("command")) + "\n"));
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

void showSkill(const Skill& s, ServiceText form, BlockWriter& out) {
  const std::string_view state = s.connected ? "● connected" : "○ not connected";
  out.append(text::padRight(shown(form, s.name), 8) + " " + text::padRight(state, 16) + " " +
             shown(form, s.description) + "\n");
}

// A reply that does not fit the listing is still shown, as it came.
void showRaw(std::string_view reply, ServiceText form, BlockWriter& out) {
  showIndented(reply, form, out, "");
}

}  // namespace

Reply fetchAccount() { return request("GET", "/v1/me", std::nullopt, Auth::Required); }

Reply fetchSchedules() { return request("GET", "/v1/schedules", std::nullopt, Auth::Required); }

Reply fetchSkills() { return request("GET", "/v1/skills", std::nullopt, Auth::Required); }

void showAccount(std::string_view reply, Output, ServiceText form, BlockWriter& out) {
  showIndented(reply, form, out);
}

void showSchedules(std::string_view reply, Output output, ServiceText form, BlockWriter& out) {
  if (output == Output::Json) return showIndented(reply, form, out);
  std::vector<json::Value> schedules;
  if (!decodeList(reply, kScheduleListing, schedules)) return showRaw(reply, form, out);
  if (schedules.empty()) out.append("No scheduled tasks.\n");
  for (const json::Value& s : schedules) showSchedule(s, form, out);
}

void showSkills(std::string_view reply, Output output, ServiceText form, BlockWriter& out) {
  if (output == Output::Json) return showIndented(reply, form, out);
  std::vector<Skill> skills;
  if (!decodeList(reply, kSkillListing, skills)) return showRaw(reply, form, out);
  for (const Skill& s : skills) showSkill(s, form, out);
}

std::string askedNote(std::string_view origin) {
  return "(asked " + http::shownUrl(origin) + ")\n";
}

Error cmdWhoami(const Invocation& in) {
  const Reply r = fetchAccount();
  if (Error e = writeReply(r, in.output, showAccount)) return e;
  // The origin comes from the environment or the saved sign-in, and may
  // hold anything: its control characters are shown, not obeyed.
  if (isTerminal(Stream::Err)) writeErr(shown(ServiceText::Terminal, askedNote(r.origin)));
  return {};
}

Error cmdSchedules(const Invocation& in) {
  return writeListing(fetchSchedules(), in.output, showSchedules);
}

Error cmdSkills(const Invocation& in) { return writeListing(fetchSkills(), in.output, showSkills); }
