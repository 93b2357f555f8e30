#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What of a service reply an error text may show: never a session token,
// and never more than a few lines, whatever the service sends.

// A sent token shorter than this is not looked for in what a successful
// reply brings: it hides no secret worth rewriting every "t" of a reply for.
inline constexpr std::size_t kShortestHiddenToken = 8;

// The most bytes of a reply that an error text quotes.
inline constexpr std::size_t kQuotedReplyLimit = 512;

// `reply` as error texts quote it: the non-empty string value of every
// member named session_token (keys matched as decoding matches them, in any text, JSON
// or not) and every occurrence of `secret`, when given, shown as ***; then
// cut to kQuotedReplyLimit bytes at a character boundary, with "…" added.
std::string quoteReply(std::string_view reply, std::string_view secret = {});

// `text` with every occurrence of `secret`, when given, shown as ***, and
// every other byte as it was: for the service's own words in an error text,
// which a service could make carry the session token the call sent.
std::string withoutSecret(std::string text, std::string_view secret);

// `json`, one well-formed JSON text, with every occurrence of `secret`,
// when given, inside its strings (keys and values, read with their escapes,
// so that "\u0074ok" holds "tok") shown as ***: a string that holds it is
// written anew, escaped as all the program's JSON is; every other byte
// stays as it was.
std::string withoutSecretInStrings(std::string_view json, std::string_view secret);

// `reply`, a successful reply's body, with every occurrence of `token`, the
// session token the call sent, shown as ***: inside the strings of a JSON
// reply (so that it stays JSON, every other byte as it was), anywhere in
// any other text. None when there was nothing to hide, or `token` is
// shorter than kShortestHiddenToken.
std::optional<std::string> withoutTokenInReply(std::string_view reply, std::string_view token);
