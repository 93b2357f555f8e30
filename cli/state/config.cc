#include "state/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/files.h"
#include "core/json_decode.h"
#include "core/json_write.h"
#include "core/path.h"

namespace {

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

}  // namespace

std::string configDir() {
  if (std::string_view dir = env("VUMO_CONFIG_DIR"); !dir.empty()) return std::string(dir);
  std::string_view xdg = env("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg.front() == '/') return joinPath({xdg, "vumo"});
  std::string_view home = env("HOME");
  if (!home.empty()) return joinPath({home, ".config", "vumo"});
  return joinPath({".config", "vumo"});
}

std::string statePath(std::string_view name) { return joinPath({configDir(), name}); }

Config loadConfig() {
  Config c;
  std::string text;
  if (readFile(statePath("credentials.json"), text)) {
    json::decode(text, c, kConfigFields);
  }
  if (std::string_view api = env("VUMO_API"); !api.empty()) c.api = api;
  if (c.api.empty()) c.api = kDefaultAPI;
  if (std::string_view token = env("VUMO_TOKEN"); !token.empty()) c.token = token;
  while (!c.api.empty() && c.api.back() == '/') c.api.pop_back();
  return c;
}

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
  if (Error e = makeDirs(dir, 0700)) return e;
  const std::string target = joinPath({dir, name});
  std::string tmp = joinPath({dir, "." + std::string(name) + ".XXXXXX"});
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return osError("open", target, errno);
  Error err;
  std::string_view rest = json;
  while (!err && !rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      err = osError("write", target, errno);
    else
      rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!err && ::fchmod(fd, 0600) != 0) err = osError("chmod", target, errno);
  if (!err && ::fsync(fd) != 0) err = osError("write", target, errno);
  if (::close(fd) != 0 && !err) err = osError("write", target, errno);
  if (!err && ::rename(tmp.c_str(), target.c_str()) != 0) err = osError("rename", target, errno);
  if (err) ::unlink(tmp.c_str());
  return err;
}
