#include "api/reply_quote.h"

#include "core/json_decode.h"
#include "core/json_scan.h"
#include "core/json_write.h"

namespace {

constexpr std::string_view kMask = "***";
constexpr std::string_view kTokenKey = "session_token";
// The key's literal, quotes included, takes at least one byte a character
// and at most six (every character escaped).
constexpr std::size_t kShortestKeyLiteral = kTokenKey.size() + 2;
constexpr std::size_t kLongestKeyLiteral = 6 * kTokenKey.size() + 2;

struct Probe {
  std::string token;
};

constexpr json::Field<Probe> kProbeFields[] = {{kTokenKey, &Probe::token}};

// Where the string literal opened by the quote at `open` ends: just past
// its closing quote, or the end of `s` when it has none.
std::size_t literalEnd(std::string_view s, std::size_t open) {
  for (std::size_t i = open + 1; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      return i + 1;
    }
  }
  return s.size();
}

// True when `literal`, quotes included, names the session token as a
// verify reply's decoding would take it.
bool namesToken(std::string_view literal) {
  if (literal.size() < kShortestKeyLiteral || literal.size() > kLongestKeyLiteral) return false;
  Probe p;
  const std::string probe = "{" + std::string(literal) + ":\"x\"}";
  return json::decode(probe, p, kProbeFields) == json::Decoded::Ok && p.token == "x";
}

std::size_t skipSpace(std::string_view s, std::size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  return i;
}

// Where the string value of the member whose key ends at `keyEnd` starts;
// npos when no colon and string follow.
std::size_t valueAfter(std::string_view s, std::size_t keyEnd) {
  std::size_t i = skipSpace(s, keyEnd);
  if (i == s.size() || s[i] != ':') return std::string_view::npos;
  i = skipSpace(s, i + 1);
  return i < s.size() && s[i] == '"' ? i : std::string_view::npos;
}

// `s` with the string value of every session_token member as "***". The
// reply may be broken anywhere, so literals are found by a scan that reads
// any text rather than by decoding it.
std::string withoutTokenMembers(std::string_view s) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t open = s.find('"'); open != std::string_view::npos;) {
    const std::size_t end = literalEnd(s, open);
    std::size_t next = end;
    if (namesToken(s.substr(open, end - open))) {
      if (const std::size_t value = valueAfter(s, end); value != std::string_view::npos) {
        next = literalEnd(s, value);
        // An empty value hides nothing, and shows why the reply was refused.
        if (next - value > 2) {
          out.append(s.substr(copied, value - copied)).append("\"").append(kMask).append("\"");
          copied = next;
        }
      }
    }
    open = s.find('"', next);
  }
  return out.append(s.substr(copied));
}

// `s` cut to `limit` bytes without splitting a UTF-8 sequence, "…" added
// when anything was cut.
std::string cut(std::string s, std::size_t limit) {
  if (s.size() <= limit) return s;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80 && limit - end < 3) --end;
  s.resize(end);
  return s + "…";
}

}  // namespace

std::string quoteReply(std::string_view reply, std::string_view secret) {
  return cut(withoutSecret(withoutTokenMembers(reply), secret), kQuotedReplyLimit);
}

std::string withoutSecret(std::string text, std::string_view secret) {
  if (secret.empty()) return text;
  for (std::size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + kMask.size())) {
    text.replace(at, secret.size(), kMask);
  }
  return text;
}

std::string withoutSecretInStrings(std::string_view json, std::string_view secret) {
  if (secret.empty()) return std::string(json);
  std::string out;
  std::size_t copied = 0;
  for (std::size_t open = json.find('"'); open != std::string_view::npos;) {
    const std::size_t end = literalEnd(json, open);
    if (end - open < 2) break;  // no closing quote: not well formed
    const std::string_view literal = json.substr(open, end - open);
    const std::string_view inside = literal.substr(1, literal.size() - 2);
    const bool escaped = inside.find('\\') != std::string_view::npos;
    if (escaped || inside.find(secret) != std::string_view::npos) {
      json::Value decoded;
      if (escaped) json::parseValue(literal, decoded);
      const std::string text =
          escaped ? (decoded.string() ? *decoded.string() : std::string()) : std::string(inside);
      if (text.find(secret) != std::string::npos) {
        out.append(json.substr(copied, open - copied));
        out.append(json::quote(withoutSecret(text, secret)));
        copied = end;
      }
    }
    open = json.find('"', end);
  }
  return out.append(json.substr(copied));
}

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character that the \u escape at `at` spells, when it is ASCII; -1
// otherwise.
int escapedAscii(std::string_view s, std::size_t at) {
  if (at + 6 > s.size() || s[at + 2] != '0' || s[at + 3] != '0') return -1;
  const int high = hexDigit(s[at + 4]);
  const int low = hexDigit(s[at + 5]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// True when an escape in `s` spells a character of `token`, so that the
// token could stand in a string without being written out. Most escapes of
// a reply (line ends, quotes, letters beyond ASCII) spell none, and the
// reply then needs no decoding.
bool escapesSpellAny(std::string_view s, std::string_view token) {
  for (std::size_t at = s.find('\\'); at != std::string_view::npos && at + 1 < s.size();
       at = s.find('\\', at + 2)) {
    int c = -1;
    switch (s[at + 1]) {
      case 'u':
        c = escapedAscii(s, at);
        at += 4;
        break;
      case '"':
      case '\\':
      case '/':
        c = s[at + 1];
        break;
      case 'b':
        c = '\b';
        break;
      case 'f':
        c = '\f';
        break;
      case 'n':
        c = '\n';
        break;
      case 'r':
        c = '\r';
        break;
      case 't':
        c = '\t';
        break;
      default:
        break;
    }
    if (c >= 0 && token.find(static_cast<char>(c)) != std::string_view::npos) return true;
  }
  return false;
}

// `json` with every string literal whose spelling still shows `token`
// written as "***": an escape can stand right before it ("\tok…" is a tab
// and "ok…"), so that the string holds no token and its text still shows it.
std::string withoutSpelledToken(std::string json, std::string_view token) {
  if (json.find(token) == std::string::npos) return json;
  std::string out;
  std::size_t copied = 0;
  for (std::size_t open = json.find('"'); open != std::string::npos;) {
    const std::size_t end = literalEnd(json, open);
    if (std::string_view(json).substr(open, end - open).find(token) != std::string_view::npos) {
      out.append(json, copied, open - copied).append("\"").append(kMask).append("\"");
      copied = end;
    }
    open = json.find('"', end);
  }
  return out.append(json, copied);
}

}  // namespace

std::optional<std::string> withoutTokenInReply(std::string_view reply, std::string_view token) {
  if (token.size() < kShortestHiddenToken) return std::nullopt;
  const bool plain = reply.find(token) != std::string_view::npos;
  if (!plain && !escapesSpellAny(reply, token)) return std::nullopt;
  std::string hidden = json::isValid(reply)
                           ? withoutSpelledToken(withoutSecretInStrings(reply, token), token)
                           : withoutSecret(std::string(reply), token);
  if (hidden == reply) return std::nullopt;
  return hidden;
}
