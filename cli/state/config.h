#pragma once

#include <string>
#include <string_view>

#include "error.h"

// The service origin used when neither the credentials file nor VUMO_API
// names one.
inline constexpr std::string_view kDefaultAPI = "https://api.vumo.ai";

// The credentials record, as stored in credentials.json.
struct Config {
  std::string api;      // service origin, no trailing slash once loaded
  std::string token;    // session token, opaque
  std::string phone;    // "+" and digits
  std::string savedAt;  // sign-in time, RFC 3339 to whole seconds
};

// True when `token` can be sent as a bearer token: one or more visible
// ASCII characters (0x21 to 0x7E), nothing that could end a header line.
bool isUsableToken(std::string_view token);

// The configuration directory: VUMO_CONFIG_DIR as given, else "vumo" in the
// user's configuration home ($XDG_CONFIG_HOME when absolute, else .config in
// the home directory); "" when none of these is known.
std::string configDir();

// Where the session token in effect comes from.
enum class TokenSource { None, Saved, Environment };

// The configuration in effect and how it came to be, for messages that
// tell the user where they stand.
struct SignIn {
  Config config;
  TokenSource token = TokenSource::None;
  // VUMO_API as given, when it names the origin; empty otherwise.
  std::string apiVariable;
  // The saved origin, when its sign-in was set aside because VUMO_API names
  // another origin (and no VUMO_TOKEN stands in); empty otherwise.
  std::string setAsideFor;
};

// The stored credentials with VUMO_API and VUMO_TOKEN applied and the
// default origin filled in; a missing or damaged file counts as empty. The
// saved token is dropped when VUMO_API names an origin other than the saved
// one (sameOrigin); VUMO_TOKEN is kept whatever the origin.
SignIn loadSignIn();

// loadSignIn's configuration alone.
Config loadConfig();

// `c` as the indented JSON of credentials.json.
std::string encodeConfig(const Config& c);

// Writes `json` as file `name` in the configuration directory, atomically:
// a temporary file (mode 0600) renamed over the target, so a failure leaves
// any earlier file as it was. Creates the directory (0700) when missing;
// fails, writing nothing, when there is no configuration directory.
Error saveJSON(std::string_view name, std::string_view json);

// The path of file `name` in the configuration directory; "" when there is
// no configuration directory.
std::string statePath(std::string_view name);
