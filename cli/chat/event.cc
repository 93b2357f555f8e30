#include "chat/event.h"

#include <utility>

#include "core/json_decode.h"

namespace {

bool decodeToolResult(json::Reader& r, ChatEvent& e) { return r.raw(e.toolResult.emplace()); }

constexpr json::Field<ChatEvent> kEventFields[] = {
    {"type", &ChatEvent::type},       {"delta", &ChatEvent::delta},
    {"tool", &ChatEvent::tool},       {"tool_result", decodeToolResult},
    {"message", &ChatEvent::message}, {"thread_id", &ChatEvent::threadId},
};

}  // namespace

bool decodeEvent(std::string_view json, ChatEvent& out) {
  ChatEvent e;
  if (json::decode(json, e, kEventFields) != json::Decoded::Ok) return false;
  out = std::move(e);
  return true;
}
