#include "commands/auth.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "api/reply_quote.h"
#include "api/request.h"
#include "args.h"
#include "core/json_decode.h"
#include "core/json_write.h"
#include "state/config.h"
#include "state/wall_time.h"
#include "term/io.h"

namespace {

struct VerifyReply {
  std::string sessionToken;
};

constexpr json::Field<VerifyReply> kVerifyReplyFields[] = {
    {"session_token", &VerifyReply::sessionToken}};

// The session token of a verify reply; empty when the reply is not JSON or
// carries no usable token.
std::string sessionToken(std::string_view reply) {
  VerifyReply r;
  if (json::decode(reply, r, kVerifyReplyFields) != json::Decoded::Ok) return std::string();
  return std::move(r.sessionToken);
}

// The current local time in whole seconds, as credentials.json keeps it.
std::string signInTime() {
  WallTime now = localNow();
  now.nanos = 0;
  return formatRFC3339(now);
}

// How often a code typed at a terminal may be tried.
constexpr int kCodeTries = 3;

// True when a verify reply's status says the code itself was refused, so
// that typing it again may help. A 401 keeps its meaning of an ended
// session, and a limit on tries (429) or a fault of the service would only
// be met again.
bool isRefusedCode(long status) { return status == 400 || status == 403 || status == 422; }

// Removes file `name` of the configuration directory; one already gone
// counts as removed.
Error removeState(std::string_view name) {
  const std::string path = statePath(name);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return osError("remove", path, errno);
  return {};
}

}  // namespace

Error startSignIn(const std::string& phone) {
  return request("POST", "/v1/auth/start", json::encodeMap({{"phone", phone}}), Auth::None).error;
}

Verified verifySignIn(const std::string& phone, std::string_view code) {
  Reply r = request("POST", "/v1/auth/verify",
                    json::encodeMap({{"phone", phone}, {"code", digitsOnly(code)}}), Auth::None);
  if (r.error) return {r.error, isRefusedCode(r.status)};
  std::string token = sessionToken(r.body);
  if (token.empty()) return {fail("unexpected verify reply: " + quoteReply(r.body.view()))};
  // Never saved: it would break every later request's headers. The token
  // itself stays out of the message.
  if (!isUsableToken(token)) return {fail("sign-in failed: unusable session token")};

  Config c = loadConfig();
  c.token = std::move(token);
  c.phone = phone;
  c.savedAt = signInTime();
  return {saveJSON("credentials.json", encodeConfig(c))};
}

Error finishSignIn(const std::string& phone, std::string_view code) {
  return verifySignIn(phone, code).error;
}

Error signOut() {
  // The token is only forgotten here, not revoked: the service is not asked.
  // The sign-in goes first, so that a failure never leaves a sign-in behind
  // whose conversation is gone.
  for (std::string_view name : {"credentials.json", "conversation.json"}) {
    if (Error e = removeState(name)) return e;
  }
  return {};
}

std::string codeSentNote(std::string_view phone) {
  return "Sent a 6-digit code to " + std::string(phone) + " on WhatsApp.\n";
}

std::string finishLaterNote(std::string_view phone) {
  return "Finish with: vumo login --phone " + std::string(phone) + " --code <code>\n";
}

std::string codeRefusedNote(const Error& refusal) {
  return "That code was not accepted (" + refusal.text + ").\n";
}

std::string signedInNote(std::string_view phone) {
  return "Signed in as " + std::string(phone) + ".\n";
}

Error cmdLogin(const Invocation& in) {
  const bool noPrompt = in.flags.has("--no-prompt");
  std::string phone = normPhone(in.flags.value("--phone"));
  std::string code = in.flags.value("--code");
  if (phone.empty()) {
    if (noPrompt) return fail("login: --no-prompt needs --phone");
    std::string answer;
    if (Error e = prompt("Phone number (WhatsApp): ", "login", answer)) return e;
    phone = normPhone(answer);
  }
  if (phone.empty()) return fail("a phone number is required");

  int tries = 1;
  if (code.empty()) {
    if (Error e = startSignIn(phone)) return e;
    writeErr(codeSentNote(phone));
    // Scripts and agents finish in a second run, once the user has the code.
    if (noPrompt) {
      writeErr(finishLaterNote(phone));
      return {};
    }
    if (Error e = prompt("Code: ", "login", code)) return e;
    // A person typing the code may mistype it: the code already sent is
    // asked for again rather than a new one requested.
    if (inputIsTerminal()) tries = kCodeTries;
  }
  Verified v = verifySignIn(phone, code);
  for (int tried = 1; v.error && v.codeRefused && tried < tries; ++tried) {
    writeErr(shown(serviceTextOn(Stream::Err), codeRefusedNote(v.error)));
    if (Error e = prompt("Code: ", "login", code)) return e;
    v = verifySignIn(phone, code);
  }
  if (v.error) return v.error;
  writeErr(signedInNote(phone));
  return {};
}

Error cmdLogout(const Invocation&) {
  if (Error e = signOut()) return e;
  writeErr(kSignedOutNote);
  return {};
}
