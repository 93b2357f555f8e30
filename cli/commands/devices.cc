#include "commands/devices.h"

#include <optional>
#include <string>

#include "args.h"
#include "commands/chat_input.h"
#include "core/json_decode.h"
#include "core/json_value.h"
#include "core/json_write.h"
#include "core/text.h"

namespace {

// A devices reply is shown box by box only when the whole of it reads as a
// list of boxes; otherwise it is shown re-indented. That is known only at
// its end, so the reply is read twice: once to check it, keeping no box,
// then again to show each box as it is read. Decoding every box first would
// cost several times the reply's size, up to 8 MiB of it.

// A box is an object or null; anything else spoils the whole reply (the
// check reads boxes by the same rules without building them). It is read
// as a generic value because its members are read by their exact
// names, which record decoding (blind to letter case) would not do.
bool readBox(json::Reader& r, json::Value& box) {
  if (r.isNull()) return true;
  return r.read(box) && box.object() != nullptr;
}

// What the check finds: which "devices" member, counted from 1 among the
// reply's members of that name (a repeated key is read again, and the last
// decides), holds the list to show; 0 for none.
struct DeviceCheck {
  int seen = 0;
  int listed = 0;
};

bool checkBoxArray(json::Reader& r, DeviceCheck& check) {
  ++check.seen;
  if (r.isNull()) {
    check.listed = 0;
    return true;
  }
  check.listed = check.seen;
  return r.array([](json::Reader& e) {
    if (e.isNull()) return true;
    const bool object = e.isObject();
    return e.check() && object;
  });
}

constexpr json::Field<DeviceCheck> kDeviceCheckFields[] = {{"devices", checkBoxArray}};

// Which "devices" member holds the boxes to show (see DeviceCheck); 0 when
// the reply does not decode, or its last "devices" is missing or null.
int listedMember(std::string_view reply) {
  DeviceCheck check;
  if (json::decode(reply, check, kDeviceCheckFields) != json::Decoded::Ok) return 0;
  return check.listed;
}

// "on" or "off" for a boolean state, "?" for anything else or nothing.
std::string_view relayState(const json::Elements* states, std::size_t index) {
  if (states == nullptr || index >= states->size()) return "?";
  const bool* on = (*states)[index].boolean();
  if (on == nullptr) return "?";
  return *on ? "on" : "off";
}

// The TV of a box that has one: its volume and whether it is muted, on a
// line under the relays ("  TV  volume 10, muted").
void showTv(const json::Value* tv, ServiceText form, BlockWriter& out) {
  if (tv == nullptr || tv->object() == nullptr) return;
  const json::Value* muted = tv->member("muted");
  const bool* isMuted = muted ? muted->boolean() : nullptr;
  std::string line = "  TV  volume " + shown(form, text::formatValue(tv->member("volume")));
  if (isMuted != nullptr) line += *isMuted ? ", muted" : ", not muted";
  out.append(line + "\n");
}

void showBox(const json::Value& box, ServiceText form, BlockWriter& out) {
  const json::Value* online = box.member("online");
  const bool isOnline = online != nullptr && online->boolean() && *online->boolean();
  // Names are shown before padding, so that visible forms keep columns.
  out.append(text::padRight(shown(form, text::formatValue(box.member("name"))), 24) + " " +
             (isOnline ? "online" : "offline") + "\n");

  const json::Value* names = box.member("relay_names");
  const json::Value* states = box.member("states");
  const json::Elements* stateList = states ? states->array() : nullptr;
  const bool hasRelays = names != nullptr && names->object() != nullptr;
  // Number order, whatever order the service wrote the names in.
  for (int n = 1; hasRelays && n <= 8; ++n) {
    const json::Value* name = names->member(std::to_string(n));
    if (name == nullptr) continue;
    out.append("  " + std::to_string(n) + "  " +
               text::padRight(shown(form, text::formatValue(name)), 20) + " " +
               std::string(relayState(stateList, static_cast<std::size_t>(n - 1))) + "\n");
  }
  showTv(box.member("tv"), form, out);
}

// The second reading: the boxes of the chosen member, shown as they come.
struct BoxShow {
  int seen = 0;
  int listed = 0;
  ServiceText form = ServiceText::Terminal;
  BlockWriter* out = nullptr;
};

bool showBoxArray(json::Reader& r, BoxShow& show) {
  if (++show.seen != show.listed) return true;  // skipped unread
  return r.array([&](json::Reader& e) {
    json::Value box;
    const bool ok = readBox(e, box);
    showBox(box, show.form, *show.out);
    return ok;
  });
}

constexpr json::Field<BoxShow> kBoxShowFields[] = {{"devices", showBoxArray}};

std::string voiceTurnBody(std::string_view text) {
  json::Writer w(json::Layout::Compact);
  w.beginObject();
  w.key("no_music");
  w.boolean(true);
  w.key("text");
  w.string(text);
  w.endObject();
  return w.take();
}

struct VoiceReply {
  std::string response;
};

constexpr json::Field<VoiceReply> kVoiceReplyFields[] = {{"response", &VoiceReply::response}};

// The "response" text of a voice-turn reply; empty when there is none.
std::string responseText(std::string_view reply) {
  VoiceReply r;
  json::decode(reply, r, kVoiceReplyFields);
  return std::move(r.response);
}

}  // namespace

Reply fetchDevices() { return request("GET", "/v1/devices", std::nullopt, Auth::Required); }

void showDevices(std::string_view reply, Output output, ServiceText form, BlockWriter& out) {
  const int listed = output == Output::Json ? 0 : listedMember(reply);
  if (listed == 0) return showIndented(reply, form, out);
  BoxShow show{0, listed, form, &out};
  json::decode(reply, show, kBoxShowFields);
}

Reply sendDeviceCommand(std::string_view text) {
  if (text::trim(text).empty()) {
    Reply r;
    r.error = fail("usage: vumo do \"turn off the fan\"");
    return r;
  }
  return request("POST", "/v1/voice/turn", voiceTurnBody(text), Auth::Required);
}

void showDeviceAnswer(std::string_view reply, Output output, ServiceText form, BlockWriter& out) {
  if (output == Output::Json) return showIndented(reply, form, out);
  out.append(shown(form, responseText(reply) + "\n"));
}

Error cmdDevices(const Invocation& in) {
  return writeListing(fetchDevices(), in.output, showDevices);
}

Error cmdDo(const Invocation& in) {
  std::string command = joinWords(in.words);
  // As chat reads its message: only when no words were given at all.
  if (in.words.empty()) {
    if (Error e = readPipedText(command, "do", "command")) return e;
  }
  return writeReply(sendDeviceCommand(command), in.output, showDeviceAnswer);
}
