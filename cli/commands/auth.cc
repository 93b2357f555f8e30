#include "commands/auth.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "api/reply_quote.h"
#include "api/request.h"
#include "api/trace.h"
#include "args.h"
#include "core/json_decode.h"
#include "core/json_write.h"
#include "core/text.h"
#include "state/config.h"
#include "state/state_lock.h"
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

constexpr std::string_view kNotACodeNote = "That is not a code: type the 6 digits from WhatsApp\n";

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

Reply requestSignInCode(const std::string& phone) {
  return request("POST", "/v1/auth/start", json::encodeMap({{"phone", phone}}), Auth::None);
}

Error startSignIn(const std::string& phone) { return requestSignInCode(phone).error; }

Verified verifySignIn(const std::string& phone, std::string_view code) {
  Reply r = request("POST", "/v1/auth/verify",
                    json::encodeMap({{"phone", phone}, {"code", digitsOnly(code)}}), Auth::None);
  if (r.error) return {r.error, isRefusedCode(r.status), r.status};
  std::string token = sessionToken(r.body);
  if (token.empty()) return {fail("unexpected verify reply: " + quoteReply(r.body.view()))};
  // Never saved: it would break every later request's headers. The token
  // itself stays out of the message.
  if (!isUsableToken(token)) return {fail("sign-in failed: unusable session token")};

  // Read and replaced under the lock: a chat or a sign-out at the same
  // moment goes wholly before or after.
  StateLock lock = lockState(Folder::Create);
  http::trace::note(lock.unlocked);
  if (lock.busy) return {fail("sign-in not saved: " + lock.busy.text)};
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
  // Under the lock, a chat that ends meanwhile records its turn before the
  // files go or after, never half way.
  StateLock lock = lockState(Folder::Existing);
  http::trace::note(lock.unlocked);
  if (lock.busy) return fail("not signed out: " + lock.busy.text);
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

std::string codeRefusedNote(const Error& refusal, int triesLeft) {
  return "That code was not accepted (" + refusal.text + "). " + std::to_string(triesLeft) +
         (triesLeft == 1 ? " try" : " tries") + " left.\n";
}

std::string signedInNote(std::string_view phone) {
  return "Signed in as " + std::string(phone) + ".\n";
}

namespace {

// Why no code can be sent without a phone number to send it to.
Error noPhoneForNoPrompt(const Flags& flags) {
  if (!flags.has("--phone")) return fail("login: --no-prompt needs --phone");
  return fail(text::quote(flags.value("--phone")) +
              " is not a phone number: give 10 digits or +country code and number");
}

// Asks with `label` for one line into `answer`. The end of input typed at
// a terminal (Ctrl-D) ends no line on the screen: it is ended here, so that
// what follows starts on a line of its own.
Error askLine(std::string_view label, std::string& answer) {
  if (Error e = prompt(label, "login", answer)) return e;
  if (inputEnded() && inputIsTerminal() && isTerminal(Stream::Err)) writeErr("\n");
  return {};
}

// Asks for the one-time code into `code`. At a terminal a line without a
// digit is no code: it is asked for again and costs no try. Once the input
// has ended nothing more can come, so the asking stops with what was read.
Error askCode(std::string& code) {
  const bool atTerminal = inputIsTerminal();
  for (;;) {
    if (Error e = askLine("Code: ", code)) return e;
    if (inputEnded()) return {};
    if (!atTerminal || !digitsOnly(code).empty()) return {};
    writeErr(kNotACodeNote);
  }
}

// Verifies the code typed at the prompt. At a terminal a refused code is
// asked for again while tries are left, each retry saying how many; after
// the end of input, a retry without a digit sends nothing and the last
// refusal stands.
Verified verifyTypedCode(const std::string& phone, std::string code) {
  const int tries = inputIsTerminal() ? kCodeTries : 1;
  Verified v = verifySignIn(phone, code);
  for (int tried = 1; v.error && v.codeRefused && tried < tries && !inputEnded(); ++tried) {
    writeErr(shown(serviceTextOn(Stream::Err), codeRefusedNote(v.error, tries - tried)));
    if (Error e = askCode(code)) return {e};
    if (inputEnded() && digitsOnly(code).empty()) break;
    v = verifySignIn(phone, code);
  }
  return v;
}

}  // namespace

Error cmdLogin(const Invocation& in) {
  const bool noPrompt = in.flags.has("--no-prompt");
  std::string phone = normPhone(in.flags.value("--phone"));
  std::string code = in.flags.value("--code");
  if (phone.empty()) {
    if (noPrompt) return noPhoneForNoPrompt(in.flags);
    std::string answer;
    if (Error e = askLine("Phone number (WhatsApp): ", answer)) return e;
    phone = normPhone(answer);
  }
  if (phone.empty()) return fail("a phone number is required");

  Verified v;
  if (code.empty()) {
    if (Error e = startSignIn(phone)) return e;
    writeErr(codeSentNote(phone));
    // Scripts and agents finish in a second run, once the user has the code.
    if (noPrompt) {
      writeErr(finishLaterNote(phone));
      return {};
    }
    if (Error e = askCode(code)) return e;
    // A person typing the code may mistype it: the code already sent is
    // asked for again rather than a new one requested.
    v = verifyTypedCode(phone, code);
  } else {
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
