/*
 * Holds the fixed table of tools the server can offer, each with its name, title, description,
 * parameters, behaviour hints, result schema and handler, and writes that table as JSON. A flag
 * per tool, all true at start, is cleared by offerOnly(). Both findTool() and
 * writeToolListMembers() skip a tool whose flag is false, so a withdrawn tool can be neither
 * listed nor called. The Shape argument decides how much is written: Full adds titles and output
 * schemas, and any other shape leaves them out.
 */
#include <algorithm>
#include <array>
#include <vector>

#include "mcp/tools.h"

namespace mcp {
namespace {

// Hints for tools that only read. readOnly is true in this literal alone, so readOnlyToolNames(),
// and with it --read-only, selects exactly the tools built with kReadOnly.
constexpr Hints kReadOnly{
    .readOnly = true, .destructive = false, .idempotent = true, .openWorld = false};
// Hints for tools that change the account without being marked destructive; not idempotent, so two
// identical calls may make two changes. device_command and add_memory use it.
constexpr Hints kChanges{
    .readOnly = false, .destructive = false, .idempotent = false, .openWorld = false};

// Each Param gives, in order, the name, the argument type, whether it is required and the
// description clients see; writeInputSchema() turns the list into the tool's input schema.
constexpr Param kDeviceCommandParams[] = {
    {"command", ArgType::String, Need::Required,
     "The command in plain words, as a person would say it: \"turn off the fan\", \"hall light "
     "on\", \"tv volume up\"."},
};

// new_thread is the only optional parameter of chat; message must be present.
constexpr Param kChatParams[] = {
    {"message", ArgType::String, Need::Required,
     "The message to the assistant, in the user's words. A confirmation such as \"yes, book "
     "it\" only when the user has said so."},
    {"new_thread", ArgType::Boolean, Need::Optional,
     "true to start a new conversation instead of continuing the current one."},
};

// The kinds the kind parameter names, passed as that Param's fifth member, after its description.
constexpr std::string_view kMemoryKinds[] = {"place", "preference", "note"};

constexpr Param kAddMemoryParams[] = {
    {"kind", ArgType::String, Need::Required,
     "place (key: its name, value: the address), preference or note.", kMemoryKinds},
    {"key", ArgType::String, Need::Required, "A short name for the item, such as \"Home\"."},
    {"value", ArgType::String, Need::Required, "What to remember, such as an address."},
};

// ArgType::Id rather than String, so the id may come as a number or as a string, as the
// description's three forms show.
constexpr Param kForgetMemoryParams[] = {
    {"id", ArgType::Id, Need::Required,
     "The item's id as list_memory or add_memory gives it: 49, \"49\" or \"#49\"."},
};

// code is optional because sign_in runs in two steps: a call without it asks for a code, and a
// call with it verifies the code.
constexpr Param kSignInParams[] = {
    {"phone", ArgType::String, Need::Required,
     "The user's phone number with its country code, such as +919876543210; ten digits get "
     "+91 in front."},
    {"code", ArgType::String, Need::Optional,
     "The one-time code the user received on WhatsApp. Leave it out to have a code sent."},
};

// What each tool's structured content is on success. The service's
// objects are open: the members the command line relies on are described,
// others may come. A member the service may leave null says so with anyOf.

// The chat result, as `vumo chat --json` prints it.
constexpr std::string_view kChatOutputSchema =
    R"({"type":"object","properties":{)"
    R"("error":{"type":"string","description":"why the exchange failed or was cut short; empty when it did not"},)"
    R"("reply":{"type":"string","description":"the assistant's reply"},)"
    R"("thread_id":{"type":"integer","description":"the conversation's thread"},)"
    R"("tool_results":{"anyOf":[{"type":"array"},{"type":"null"}],"description":"what the assistant's tools returned, as they returned it"},)"
    R"("tools":{"anyOf":[{"type":"array","items":{"type":"string"}},{"type":"null"}],"description":"the assistant's tools that ran"})"
    R"(},"required":["error","reply","thread_id","tool_results","tools"],"additionalProperties":false})";

// Unlike the chat schema, nothing is required and other members may appear, so an account object
// with extra or missing members still fits.
constexpr std::string_view kWhoamiOutputSchema =
    R"({"type":"object","description":"the account as the service describes it","properties":{)"
    R"("phone":{"anyOf":[{"type":"string"},{"type":"null"}],"description":"the account's phone number"},)"
    R"("name":{"anyOf":[{"type":"string"},{"type":"null"}],"description":"the account's name"}}})";

// Every level may be null: the devices array, each of its entries and each relay state. name has
// no type, so any JSON value passes there.
constexpr std::string_view kDevicesOutputSchema =
    R"({"type":"object","properties":{"devices":{"anyOf":[{"type":"array","items":{"anyOf":[)"
    R"({"type":"object","properties":{)"
    R"("name":{"description":"the box's name"},)"
    R"("online":{"type":"boolean","description":"whether the box is online"},)"
    R"("relay_names":{"type":"object","description":"the name of each relay in use, by its number \"1\" to \"8\""},)"
    R"("states":{"type":"array","items":{"anyOf":[{"type":"boolean"},{"type":"null"}]},"description":"each relay's state, relay 1 first: true is on"},)"
    R"("tv":{"type":"object","description":"the television's volume and whether it is muted","properties":{)"
    R"("volume":{"type":"number"},"muted":{"type":"boolean"}}}}},)"
    R"({"type":"null"}]}},{"type":"null"}],"description":"the user's boxes"}}})";

// Only response is described, and it may be null or absent; other members of the reply are
// allowed.
constexpr std::string_view kDeviceCommandOutputSchema =
    R"({"type":"object","properties":{)"
    R"("response":{"anyOf":[{"type":"string"},{"type":"null"}],"description":"the assistant's short answer"}}})";

// id, describe and command carry only descriptions and no type, so any value passes; enabled alone
// is type-checked.
constexpr std::string_view kSchedulesOutputSchema =
    R"({"type":"object","properties":{"schedules":{"anyOf":[{"type":"array","items":{"anyOf":[)"
    R"({"type":"object","properties":{)"
    R"("id":{"description":"the task's id"},)"
    R"("enabled":{"anyOf":[{"type":"boolean"},{"type":"null"}],"description":"true when the task runs"},)"
    R"("describe":{"description":"what the task is"},)"
    R"("command":{"description":"what the assistant is told to do"}}},)"
    R"({"type":"null"}]}},{"type":"null"}],"description":"the scheduled tasks"}}})";

// Every member of a skill may be null, and nothing is required, so an empty object in the array
// fits.
constexpr std::string_view kSkillsOutputSchema =
    R"({"type":"object","properties":{"skills":{"anyOf":[{"type":"array","items":{"anyOf":[)"
    R"({"type":"object","properties":{)"
    R"("id":{"anyOf":[{"type":"string"},{"type":"null"}]},)"
    R"("name":{"anyOf":[{"type":"string"},{"type":"null"}]},)"
    R"("description":{"anyOf":[{"type":"string"},{"type":"null"}]},)"
    R"("connected":{"anyOf":[{"type":"boolean"},{"type":"null"}],"description":"true when the assistant may use it"}}},)"
    R"({"type":"null"}]}},{"type":"null"}],"description":"the assistant's skills"}}})";

// One saved item, as the list and the save give it.
#define VUMO_MEMORY_ITEM                                                                               \
  R"({"type":"object","properties":{)"                                                                 \
  R"("id":{"type":"integer","description":"what forget_memory takes"},)"                               \
  R"("kind":{"anyOf":[{"type":"string"},{"type":"null"}],"description":"place, preference or note"},)" \
  R"("key":{"anyOf":[{"type":"string"},{"type":"null"}]},)"                                            \
  R"("value":{"anyOf":[{"type":"string"},{"type":"null"}]}}})"

// VUMO_MEMORY_ITEM is pasted between string literals that the compiler joins into one, so this
// schema and the next share one item definition. The #undef below keeps the macro to these two
// schemas.
constexpr std::string_view kMemoryOutputSchema =
    R"({"type":"object","properties":{"items":{"anyOf":[{"type":"array","items":)" VUMO_MEMORY_ITEM
    R"(},{"type":"null"}],"description":"the saved items"}}})";

// The schema has no required members, so an empty object fits, as does one whose item matches the
// shared memory item.
constexpr std::string_view kAddMemoryOutputSchema =
    R"({"type":"object","description":"the service's reply; empty when it sent none",)"
    R"("properties":{"item":)" VUMO_MEMORY_ITEM R"(}})";

#undef VUMO_MEMORY_ITEM

// Any object fits, since the schema describes no members.
constexpr std::string_view kForgetMemoryOutputSchema =
    R"({"type":"object","description":"the service's reply; empty when it sent none"})";

// Closed like the chat schema: both step and phone must be present, nothing else may be, and step
// must be one of its two values.
constexpr std::string_view kSignInOutputSchema =
    R"({"type":"object","properties":{)"
    R"("step":{"type":"string","enum":["code_sent","signed_in"],"description":"code_sent: ask the user for the code; signed_in: done"},)"
    R"("phone":{"type":"string","description":"the phone number as it was used"}},)"
    R"("required":["step","phone"],"additionalProperties":false})";

// What every error result's structured content is. An error result is
// exempt from the tool's output schema, but the 1.x SDK checks it against
// that schema all the same: each tool's schema therefore admits this too.
constexpr std::string_view kFailureSchema =
    R"({"type":"object","properties":{"error":{"type":"object","properties":{)"
    R"("kind":{"type":"string","enum":["not_signed_in","session_expired","wrong_code","invalid_arguments","not_found","service_error","unreachable","too_large","cancelled"]},)"
    R"("message":{"type":"string"},)"
    R"("status":{"type":"integer","description":"the service's HTTP status, when it answered"}},)"
    R"("required":["kind","message"]}},"required":["error"]})";

// std::array deduces both the element type and the count, ten, from these initializers. Their
// order is the order of the tool list and of the offered flags. The last argument of each tool is
// its handler; only chat and sign_in also pass a Turn, and the others omit it.
constexpr std::array kTools = {
    Tool{"whoami",
         "Signed-in account",
         "Shows the Vumo account this computer is signed in to, as the service describes it "
         "(JSON). Changes nothing. When it says the user is not signed in, use sign_in.",
         {},
         kReadOnly,
         kWhoamiOutputSchema,
         runWhoami},
    Tool{"list_devices",
         "List devices",
         "Lists the user's Vumo boxes, each online or offline, with their relays (numbered 1 "
         "to 8), each relay's name and whether it is on or off. Changes nothing.",
         {},
         kReadOnly,
         kDevicesOutputSchema,
         runListDevices},
    Tool{"device_command", "Device command",
         "Carries out one device command in the user's home at once, such as \"turn off the "
         "fan\" or \"tv volume up\", and returns the assistant's short answer. It switches real "
         "lights, fans and appliances; only another command undoes it. list_devices shows the "
         "names and states first. Cancelling the call stops the wait for the answer, but a "
         "command the service has already received is carried out.",
         kDeviceCommandParams, kChanges, kDeviceCommandOutputSchema, runDeviceCommand},
    Tool{"chat", "Chat with the Vumo assistant",
         "Sends one message to the Vumo assistant and returns its reply: rides, food orders, "
         "TV, schedules, reminders, questions, and device commands in plain words. It continues "
         "the user's current conversation (one thread, kept 30 minutes, shared with the vumo "
         "command line) unless new_thread is true. A ride or an order is booked, at a cost to "
         "the user, only when a quote is confirmed in the same thread: send a confirmation only "
         "after the user has said yes to that quote, never on your own guess. With a progress "
         "token, the reply streams as progress notifications. Chats run one after another. "
         "Cancelling stops the reply and keeps what arrived in the conversation; a message the "
         "assistant has already received (a confirmation included) cannot be taken back.",
         kChatParams,
         // It can book a ride or place an order, at a cost to the user.
         Hints{.readOnly = false, .destructive = true, .idempotent = false, .openWorld = true},
         kChatOutputSchema, runChat, Turn::Conversation},
    Tool{"list_schedules",
         "List schedules",
         "Lists the user's scheduled tasks: what the assistant does when. Changes nothing.",
         {},
         kReadOnly,
         kSchedulesOutputSchema,
         runListSchedules},
    Tool{"list_skills",
         "List skills",
         "Lists the assistant's skills (the services it can use) and whether each is "
         "connected. Changes nothing.",
         {},
         kReadOnly,
         kSkillsOutputSchema,
         runListSkills},
    Tool{"list_memory",
         "List saved memory",
         "Lists what the assistant remembers for the user: saved places, preferences and "
         "notes, each with its id (#12). Changes nothing.",
         {},
         kReadOnly,
         kMemoryOutputSchema,
         runListMemory},
    Tool{"add_memory", "Save a memory item",
         "Saves one item on the user's account for the assistant to use from then on: a place "
         "(its name and address), a preference or a note. Once the service has received it, "
         "cancelling the call does not undo the save.",
         kAddMemoryParams, kChanges, kAddMemoryOutputSchema, runAddMemory},
    Tool{"forget_memory", "Delete a memory item",
         "Deletes one saved memory item, by the id list_memory shows, from the user's account. "
         "It cannot be undone, nor stopped by cancelling once the service has received it.",
         kForgetMemoryParams,
         Hints{.readOnly = false, .destructive = true, .idempotent = true, .openWorld = false},
         kForgetMemoryOutputSchema, runForgetMemory},
    Tool{"sign_in", "Sign in (replaces the saved sign-in)",
         "Signs this computer in to the user's Vumo account, in two steps. Without code: the "
         "service sends a one-time code to the user's WhatsApp; ask the user for it. With code: "
         "verifies it and saves the sign-in, in place of any earlier one, exactly as `vumo "
         "login` does. Only the user can give the code. Cancelling does not recall a code the "
         "service has already sent.",
         kSignInParams,
         // It replaces the saved sign-in, whoever it was for.
         Hints{.readOnly = false, .destructive = true, .idempotent = false, .openWorld = false},
         kSignInOutputSchema, runSignIn, Turn::SignIn},
};

// Which of kTools are offered: every one unless the command line narrowed
// them. Set before the threads start and only read after. A flag per tool
// rather than a list, so that nothing is allocated before main: a program
// started with too little memory must reach main to say so.
std::array<bool, kTools.size()> offered = [] {
  // An immediately called lambda, so that every flag starts true rather than as the false a plain
  // zero-initialized array would hold.
  std::array<bool, kTools.size()> all;
  all.fill(true);
  return all;
}();

// Writes the annotations object: the title is repeated inside it only for the Full shape, while
// all four hints are always written.
void writeHints(json::Writer& w, const Tool& t, Shape shape) {
  const Hints& h = t.hints;
  w.beginObject();
  if (shape == Shape::Full) {
    w.key("title");
    w.string(t.title);
  }
  w.key("readOnlyHint");
  w.boolean(h.readOnly);
  w.key("destructiveHint");
  w.boolean(h.destructive);
  w.key("idempotentHint");
  w.boolean(h.idempotent);
  w.key("openWorldHint");
  w.boolean(h.openWorld);
  w.endObject();
}

// The output schema as clients get it: the tool's result, or the failure
// that an error result carries.
void writeOutputSchema(json::Writer& w, std::string_view result) {
  // The result schema and kFailureSchema are spliced in raw as the two branches of anyOf, so a
  // structured result passes when it matches either branch. The outer "type":"object" keeps the
  // top level of the schema an object.
  w.beginObject();
  w.key("type");
  w.string("object");
  w.key("anyOf");
  w.beginArray();
  w.raw(result);
  w.raw(kFailureSchema);
  w.endArray();
  w.endObject();
}

// Writes one entry of the tool list. name, description, inputSchema and annotations always appear;
// title and outputSchema appear only with Shape::Full.
void writeTool(json::Writer& w, const Tool& t, Shape shape) {
  w.beginObject();
  w.key("name");
  w.string(t.name);
  if (shape == Shape::Full) {
    w.key("title");
    w.string(t.title);
  }
  w.key("description");
  w.string(t.description);
  w.key("inputSchema");
  writeInputSchema(w, t.params);
  if (shape == Shape::Full) {
    w.key("outputSchema");
    writeOutputSchema(w, t.outputSchema);
  }
  w.key("annotations");
  writeHints(w, t, shape);
  w.endObject();
}

}  // namespace

// Every tool, offered or not; tool_choice.cc checks --tools names against this full set before any
// narrowing.
std::span<const Tool> allTools() { return kTools; }

// Returns, in table order, the names whose readOnly hint is set; with this table: whoami,
// list_devices, list_schedules, list_skills and list_memory.
std::vector<std::string_view> readOnlyToolNames() {
  std::vector<std::string_view> names;
  for (const Tool& t : kTools) {
    if (t.hints.readOnly) names.push_back(t.name);
  }
  return names;
}

// Only clears flags and never sets one, so a tool once withdrawn stays withdrawn and successive
// calls keep the intersection. Example: offerOnly({"whoami","chat"}) then offerOnly({"chat"})
// leaves only chat. An empty list withdraws every tool.
void offerOnly(const std::vector<std::string_view>& names) {
  for (std::size_t i = 0; i < kTools.size(); ++i) {
    // std::find compares string_views by content, so the given names need not point into kTools.
    offered[i] = offered[i] && std::find(names.begin(), names.end(), kTools[i].name) != names.end();
  }
}

// Returns nullptr both for an unknown name and for a withdrawn tool, so a call to a withdrawn tool
// is treated as a call to no tool. A pointer that is returned points into the static table and
// stays valid for the program's life.
const Tool* findTool(std::string_view name) {
  for (std::size_t i = 0; i < kTools.size(); ++i) {
    if (offered[i] && kTools[i].name == name) return &kTools[i];
  }
  return nullptr;
}

// Writes only the "tools" key and its array, not a whole object, so the caller places it inside an
// object of its own. Withdrawn tools are skipped, and the rest keep table order.
void writeToolListMembers(json::Writer& w, Shape shape) {
  w.key("tools");
  w.beginArray();
  for (std::size_t i = 0; i < kTools.size(); ++i) {
    if (offered[i]) writeTool(w, kTools[i], shape);
  }
  w.endArray();
}

}  // namespace mcp
