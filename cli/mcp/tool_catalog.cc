#include <array>

#include "mcp/tools.h"

namespace mcp {
namespace {

constexpr Hints kReadOnly{
    .readOnly = true, .destructive = false, .idempotent = true, .openWorld = false};
constexpr Hints kChanges{
    .readOnly = false, .destructive = false, .idempotent = false, .openWorld = false};

constexpr Param kDeviceCommandParams[] = {
    {"command", ArgType::String, Need::Required,
     "The command in plain words, as a person would say it: \"turn off the fan\", \"hall light "
     "on\", \"tv volume up\"."},
};

constexpr Param kChatParams[] = {
    {"message", ArgType::String, Need::Required,
     "The message to the assistant, in the user's words. A confirmation such as \"yes, book "
     "it\" only when the user has said so."},
    {"new_thread", ArgType::Boolean, Need::Optional,
     "true to start a new conversation instead of continuing the current one."},
};

constexpr std::string_view kMemoryKinds[] = {"place", "preference", "note"};

constexpr Param kAddMemoryParams[] = {
    {"kind", ArgType::String, Need::Required,
     "place (key: its name, value: the address), preference or note.", kMemoryKinds},
    {"key", ArgType::String, Need::Required, "A short name for the item, such as \"Home\"."},
    {"value", ArgType::String, Need::Required, "What to remember, such as an address."},
};

constexpr Param kForgetMemoryParams[] = {
    {"id", ArgType::String, Need::Required,
     "The item's id as list_memory shows it, without the leading #."},
};

constexpr Param kSignInParams[] = {
    {"phone", ArgType::String, Need::Required,
     "The user's phone number with its country code, such as +919876543210; ten digits get "
     "+91 in front."},
    {"code", ArgType::String, Need::Optional,
     "The one-time code the user received on WhatsApp. Leave it out to have a code sent."},
};

// The chat result, as `vumo chat --json` prints it.
constexpr std::string_view kChatOutputSchema =
    R"({"type":"object","properties":{)"
    R"("error":{"type":"string","description":"why the exchange failed or was cut short; empty when it did not"},)"
    R"("reply":{"type":"string","description":"the assistant's reply"},)"
    R"("thread_id":{"type":"integer","description":"the conversation's thread"},)"
    R"("tool_results":{"anyOf":[{"type":"array"},{"type":"null"}],"description":"what the assistant's tools returned, as they returned it"},)"
    R"("tools":{"anyOf":[{"type":"array","items":{"type":"string"}},{"type":"null"}],"description":"the assistant's tools that ran"})"
    R"(},"required":["error","reply","thread_id","tool_results","tools"],"additionalProperties":false})";

constexpr std::array kTools = {
    Tool{"whoami",
         "Signed-in account",
         "Shows the Vumo account this computer is signed in to, as the service describes it "
         "(JSON). Changes nothing. When it says the user is not signed in, use sign_in.",
         {},
         kReadOnly,
         {},
         runWhoami},
    Tool{"list_devices",
         "List devices",
         "Lists the user's Vumo boxes, each online or offline, with their relays (numbered 1 "
         "to 8), each relay's name and whether it is on or off. Changes nothing.",
         {},
         kReadOnly,
         {},
         runListDevices},
    Tool{"device_command",
         "Device command",
         "Carries out one device command in the user's home at once, such as \"turn off the "
         "fan\" or \"tv volume up\", and returns the assistant's short answer. It switches real "
         "lights, fans and appliances; only another command undoes it. list_devices shows the "
         "names and states first. Cancelling the call stops the wait for the answer, but a "
         "command the service has already received is carried out.",
         kDeviceCommandParams,
         kChanges,
         {},
         runDeviceCommand},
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
         Hints{.readOnly = false, .destructive = false, .idempotent = false, .openWorld = true},
         kChatOutputSchema, runChat, Turn::Conversation},
    Tool{"list_schedules",
         "List schedules",
         "Lists the user's scheduled tasks: what the assistant does when. Changes nothing.",
         {},
         kReadOnly,
         {},
         runListSchedules},
    Tool{"list_skills",
         "List skills",
         "Lists the assistant's skills (the services it can use) and whether each is "
         "connected. Changes nothing.",
         {},
         kReadOnly,
         {},
         runListSkills},
    Tool{"list_memory",
         "List saved memory",
         "Lists what the assistant remembers for the user: saved places, preferences and "
         "notes, each with its id (#12). Changes nothing.",
         {},
         kReadOnly,
         {},
         runListMemory},
    Tool{"add_memory",
         "Save a memory item",
         "Saves one item on the user's account for the assistant to use from then on: a place "
         "(its name and address), a preference or a note. Once the service has received it, "
         "cancelling the call does not undo the save.",
         kAddMemoryParams,
         kChanges,
         {},
         runAddMemory},
    Tool{"forget_memory",
         "Delete a memory item",
         "Deletes one saved memory item, by the id list_memory shows, from the user's account. "
         "It cannot be undone, nor stopped by cancelling once the service has received it.",
         kForgetMemoryParams,
         Hints{.readOnly = false, .destructive = true, .idempotent = true, .openWorld = false},
         {},
         runForgetMemory},
    Tool{"sign_in",
         "Sign in",
         "Signs this computer in to the user's Vumo account, in two steps. Without code: the "
         "service sends a one-time code to the user's WhatsApp; ask the user for it. With code: "
         "verifies it and saves the sign-in, in place of any earlier one, exactly as `vumo "
         "login` does. Only the user can give the code. Cancelling does not recall a code the "
         "service has already sent.",
         kSignInParams,
         kChanges,
         {},
         runSignIn,
         Turn::SignIn},
};

void writeHints(json::Writer& w, const Hints& h) {
  w.beginObject();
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

void writeTool(json::Writer& w, const Tool& t) {
  w.beginObject();
  w.key("name");
  w.string(t.name);
  w.key("title");
  w.string(t.title);
  w.key("description");
  w.string(t.description);
  w.key("inputSchema");
  writeInputSchema(w, t.params);
  if (!t.outputSchema.empty()) {
    w.key("outputSchema");
    w.raw(t.outputSchema);
  }
  w.key("annotations");
  writeHints(w, t.hints);
  w.endObject();
}

}  // namespace

std::span<const Tool> tools() { return kTools; }

const Tool* findTool(std::string_view name) {
  for (const Tool& t : kTools) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

void writeToolListMembers(json::Writer& w) {
  w.key("tools");
  w.beginArray();
  for (const Tool& t : kTools) writeTool(w, t);
  w.endArray();
}

}  // namespace mcp
