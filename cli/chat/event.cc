#include "chat/event.h"

#include <utility>

#include "core/json_decode.h"

namespace {

bool decodeToolResult(json::Reader& r, ChatEvent& e) { return r.raw(e.toolResult.emplace()); }

// Called for every "type" member: the last one gives the type, as for every
// field, yet a reader of the echoed line may take an earlier one.
bool decodeType(json::Reader& r, ChatEvent& e) {
  std::string type = e.type;  // null leaves the type as it was
  if (!r.read(type)) return false;
  if (type == "result") e.claimsResult = true;
  e.type = std::move(type);
  return true;
}

constexpr json::Field<ChatEvent> kEventFields[] = {
    {"type", decodeType},
    {"delta", &ChatEvent::delta},
    {"tool", &ChatEvent::tool},
    {"tool_result", decodeToolResult},
    {"message", &ChatEvent::message},
    {"thread_id", &ChatEvent::threadId},
};

}  // namespace

bool decodeEvent(std::string_view json, ChatEvent& out) {
  ChatEvent e;
  if (json::decode(json, e, kEventFields) != json::Decoded::Ok) return false;
  out = std::move(e);
  return true;
}
