#pragma once

#include <string>
#include <string_view>

#include "api/request.h"
#include "invocation.h"

// `vumo login`: signs in with --phone (prompted for when it holds no digit,
// unless --no-prompt, which then fails) and the one-time code of --code
// (requested and prompted for when absent, unless --no-prompt stops after
// the request; a code typed at a terminal gets three tries, and a line
// there without a digit is asked again), then stores the session.
Error cmdLogin(const Invocation& in);

// `vumo logout`: removes the stored credentials, then the conversation; a
// file that is already gone is fine, any other failure to remove one is the
// error (and "Signed out." is not printed).
Error cmdLogout(const Invocation& in);

// The first step of signing in: has the service send a one-time code to
// `phone` (as normPhone gives it) over WhatsApp.
Error startSignIn(const std::string& phone);

// startSignIn's call itself: its reply, status included.
Reply requestSignInCode(const std::string& phone);

// How the second step ended: its error, and whether the service refused
// the code itself (status 400, 403 or 422), so that typing it again may help.
struct Verified {
  Error error;
  bool codeRefused = false;
  long status = 0;  // the verify reply's status; 0 when none came
};

// The second step: verifies `code` (its digits) for `phone` and saves the
// session token with the phone and the time.
Verified verifySignIn(const std::string& phone, std::string_view code);

// verifySignIn's error alone.
Error finishSignIn(const std::string& phone, std::string_view code);

// Removes the stored credentials, then the conversation (see cmdLogout).
Error signOut();

// What the steps say once done, each with a line end.
std::string codeSentNote(std::string_view phone);
std::string finishLaterNote(std::string_view phone);
std::string codeRefusedNote(const Error& refusal, int triesLeft);
std::string signedInNote(std::string_view phone);
inline constexpr std::string_view kSignedOutNote = "Signed out.\n";
