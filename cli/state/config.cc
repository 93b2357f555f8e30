#include "state/config.h"

#include <cstdlib>

#include "core/files.h"
#include "core/home.h"
#include "core/json_decode.h"
#include "core/json_write.h"
#include "core/path.h"
#include "state/origin.h"

namespace {

// Far beyond any real credentials record: a larger file is not one.
constexpr std::size_t kCredentialsLimit = 1 << 20;

constexpr json::Field<Config> kConfigFields[] = {
    {"api", &Config::api},
    {"session_token", &Config::token},
    {"phone", &Config::phone},
    {"saved_at", &Config::savedAt},
};

// An environment variable, with the empty value counting as unset.
std::string_view env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string_view(v) : std::string_view();
}

std::string withoutTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

bool isUsableToken(std::string_view token) {
  if (token.empty()) return false;
  for (const char c : token) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x21 || b > 0x7E) return false;
  }
  return true;
}

std::string configDir() {
  if (std::string_view dir = env("VUMO_CONFIG_DIR"); !dir.empty()) return std::string(dir);
  std::string_view xdg = env("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg.front() == '/') return joinPath({xdg, "vumo"});
  // Without a home there is no place of the user's own: a relative folder
  // would leave the credentials wherever the command happens to run.
  const std::string home = homeDir();
  if (home.empty()) return "";
  return joinPath({home, ".config", "vumo"});
}

std::string statePath(std::string_view name) {
  const std::string dir = configDir();
  return dir.empty() ? "" : joinPath({dir, name});
}

SignIn loadSignIn() {
  SignIn s;
  Config& c = s.config;
  std::string text;
  if (readFile(statePath("credentials.json"), text, kCredentialsLimit)) {
    json::decode(text, c, kConfigFields);
  }
  // A file without an origin was written for the default one.
  if (c.api.empty()) c.api = kDefaultAPI;
  if (!c.token.empty()) s.token = TokenSource::Saved;
  if (std::string_view api = env("VUMO_API"); !api.empty()) {
    // The saved token is a secret of the origin that issued it: another
    // origin named here must not receive it.
    if (!sameOrigin(api, c.api) && !c.token.empty()) {
      c.token.clear();
      s.token = TokenSource::None;
      s.setAsideFor = withoutTrailingSlashes(c.api);
    }
    c.api = api;
    s.apiVariable = api;
  }
  if (std::string_view token = env("VUMO_TOKEN"); !token.empty()) {
    c.token = token;
    s.token = TokenSource::Environment;
    s.setAsideFor.clear();
  }
  c.api = withoutTrailingSlashes(c.api);
  return s;
}

Config loadConfig() { return loadSignIn().config; }

std::string encodeConfig(const Config& c) {
  json::Writer w(json::Layout::Indented);
  w.beginObject();
  w.key("api");
  w.string(c.api);
  w.key("session_token");
  w.string(c.token);
  w.key("phone");
  w.string(c.phone);
  w.key("saved_at");
  w.string(c.savedAt);
  w.endObject();
  return w.take();
}

Error saveJSON(std::string_view name, std::string_view json) {
  const std::string dir = configDir();
  if (dir.empty()) return fail("no home directory for the configuration: set VUMO_CONFIG_DIR");
  if (Error e = makeDirs(dir, 0700)) return e;
  return writeFileAtomic(joinPath({dir, name}), json, 0600);
}
