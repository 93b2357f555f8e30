#include "commands/auth.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>

#include "api/request.h"
#include "args.h"
#include "core/json_decode.h"
#include "core/json_write.h"
#include "output.h"
#include "state/config.h"

namespace {

// A request body built from a map, so its keys go out in ascending byte
// order whatever order the caller names them in.
std::string mapBody(const std::map<std::string, std::string>& members) {
  json::Writer w(json::Layout::Compact);
  w.beginObject();
  for (const auto& [key, value] : members) {
    w.key(key);
    w.string(value);
  }
  w.endObject();
  return w.take();
}

// The session token of a verify reply; empty when the reply is not JSON or
// carries no usable token.
std::string sessionToken(std::string_view reply) {
  std::string token;
  json::Decoded d = json::decode(reply, [&](json::Field& root) {
    return json::decodeObject(root, {"session_token"}, [&](std::size_t, json::Field& f) {
      return json::decodeString(f, token);
    });
  });
  return d == json::Decoded::Ok ? token : std::string();
}

// The current local time in the form credentials.json keeps.
std::string nowRfc3339() {
  ::tzset();  // localtime_r need not read TZ itself
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return rfc3339Seconds(local);
}

// Has the service send a one-time code to `phone` over WhatsApp.
Error sendCode(const std::string& phone) {
  Reply r = request("POST", "/v1/auth/start", mapBody({{"phone", phone}}), Auth::None);
  if (r.error) return r.error;
  writeErr("Sent a 6-digit code to " + phone + " on WhatsApp.\n");
  return {};
}

}  // namespace

std::string rfc3339Seconds(const std::tm& local) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  if (local.tm_gmtoff == 0) return std::string(stamp) + "Z";
  const long minutes = local.tm_gmtoff / 60;
  char zone[48];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", minutes < 0 ? '-' : '+',
                std::labs(minutes) / 60, std::labs(minutes) % 60);
  return std::string(stamp) + zone;
}

Error cmdLogin(const std::vector<std::string>& words) {
  std::string phone = normPhone(flagValue(words, "--phone"));
  std::string code = flagValue(words, "--code");
  if (phone.empty()) phone = normPhone(prompt("Phone number (WhatsApp): "));
  if (phone.empty()) return fail("a phone number is required");

  if (code.empty()) {
    if (Error e = sendCode(phone)) return e;
    // Scripts and agents finish in a second run, once the user has the code.
    if (hasSwitch(words, "--no-prompt")) {
      writeErr("Finish with: vumo login --phone " + phone + " --code <code>\n");
      return {};
    }
    code = prompt("Code: ");
  }

  Reply r = request("POST", "/v1/auth/verify",
                    mapBody({{"phone", phone}, {"code", digitsOnly(code)}}), Auth::None);
  if (r.error) return r.error;
  std::string token = sessionToken(r.body);
  if (token.empty()) return fail("unexpected verify reply: " + r.body);

  config c = loadConfig();
  c.Token = std::move(token);
  c.Phone = phone;
  c.SavedAt = nowRfc3339();
  if (Error e = saveJSON("credentials.json", encodeConfig(c))) return e;
  writeErr("Signed in as " + phone + ".\n");
  return {};
}

Error cmdLogout() {
  // The token is only forgotten here, not revoked: the service is not asked.
  ::unlink(statePath("credentials.json").c_str());
  ::unlink(statePath("conversation.json").c_str());
  writeErr("Signed out.\n");
  return {};
}
