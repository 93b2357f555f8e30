#include "state/origin.h"

#include <curl/curl.h>

#include <cctype>
#include <optional>
#include <string>

namespace {

struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// One part of a parsed URL; empty when the URL has none.
std::string part(CURLU* u, CURLUPart which, unsigned int flags) {
  char* value = nullptr;
  std::string out;
  if (curl_url_get(u, which, &value, flags) == CURLUE_OK && value != nullptr) out = value;
  curl_free(value);
  return out;
}

// The origin of `url`; none when libcurl does not read it as a URL with a
// host.
std::optional<Origin> originOf(std::string_view url) {
  CURLU* u = curl_url();
  std::optional<Origin> o;
  if (curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) ==
      CURLUE_OK) {
    o = Origin{lower(part(u, CURLUPART_SCHEME, 0)), lower(part(u, CURLUPART_HOST, 0)),
               part(u, CURLUPART_PORT, CURLU_DEFAULT_PORT)};
    if (o->host.empty()) o.reset();
  }
  curl_url_cleanup(u);
  return o;
}

std::string_view withoutTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace

bool sameOrigin(std::string_view a, std::string_view b) {
  const std::optional<Origin> oa = originOf(a);
  const std::optional<Origin> ob = originOf(b);
  if (oa && ob) return *oa == *ob;
  return !oa && !ob && withoutTrailingSlashes(a) == withoutTrailingSlashes(b);
}
