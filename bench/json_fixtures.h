#pragma once

// The re-indent's benchmark texts and the token walker it is measured
// against, shared by json_indent_bench.cc and json_indent_once.cc.

#include <string>
#include <string_view>

#include "core/block_writer.h"
#include "core/json_indent.h"
#include "core/json_relayout.h"
#include "core/json_scan.h"

namespace {

constexpr std::size_t kReplySize = 8 * 1024 * 1024;

// The re-indenting that came before, kept as the baseline: a walk that
// finds where the value ends, then a second that writes it, both token by
// token (relayoutValue still serves Writer::raw).
namespace baseline {

void indent(std::string_view text, BlockWriter& out) {
  std::size_t start = 0;
  while (start < text.size() && json::isJsonSpace(text[start])) ++start;
  const std::size_t n = json::valueLength(text.substr(start));
  const std::string_view after = text.substr(start + n);
  bool onlySpaceAfter = n > 0;
  for (std::size_t i = 0; onlySpaceAfter && i < after.size(); ++i) {
    onlySpaceAfter = json::isJsonSpace(after[i]);
  }
  if (!onlySpaceAfter) {
    out.append(text);
    return;
  }
  json::relayoutValue(text.substr(start, n), out, json::RelayoutStyle{});
  out.append(after);
}

}  // namespace baseline

// A devices-and-memory reply of the size limit, compact as the service
// sends it: many small objects, short strings with escapes and non-ASCII
// text, integers, fractions and booleans, nested relay maps.
std::string deviceReply() {
  std::string s = R"({"devices":[)";
  for (int i = 0; s.size() < kReplySize - 2048; ++i) {
    const std::string n = std::to_string(i);
    if (i > 0) s += ',';
    s += R"({"id":"box-)" + n + R"(","name":"Living room \"main\" box )" + n +
         R"(","model":"VB-4R","online":)" + (i % 3 ? "true" : "false") +
         R"(,"firmware":{"version":"2.14.)" + n + R"(","channel":"stable","updated_at":)" +
         R"("2024-05-01T07:00:00+05:30"},"relays":[)";
    for (int r = 0; r < 4; ++r) {
      if (r > 0) s += ',';
      s += R"({"index":)" + std::to_string(r) + R"(,"name":"Küche light )" + std::to_string(r) +
           R"(","state":")" + (r % 2 ? "on" : "off") + R"(","watts":)" + std::to_string(r * 12) +
           ".5" + R"(,"schedule":null})";
    }
    s += R"(],"memory":{"items":[{"id":)" + n +
         R"(,"text":"Switch off the geyser at 07:00\nevery day","tags":["home","morning"]}],)"
         R"("used":0.25,"limit":1e3}})";
  }
  s += R"(],"count":1})";
  return s;
}

// Saved notes of a few kilobytes each, as a memory listing or a chat
// history holds them: long strings, a few escapes and non-ASCII words.
std::string longStringReply() {
  std::string body;
  while (body.size() < 3000) {
    body +=
        "The geyser runs from 06:30 to 07:00 on weekdays; Küche lights follow the "
        "\\\"evening\\\" scene at sunset.\\n";
  }
  std::string s = R"({"items":[)";
  for (int i = 0; s.size() < kReplySize - 8192; ++i) {
    if (i > 0) s += ',';
    s += R"({"id":)" + std::to_string(i) + R"(,"text":")" + body + R"("})";
  }
  s += "]}";
  return s;
}

// Containers nested 64 levels deep, over and over: each line of the output
// carries up to 128 spaces of indentation, so it is kept to 1 MiB of input.
std::string deepReply() {
  std::string one;
  for (int d = 0; d < 32; ++d) one += R"({"level":[)";
  one += "1";
  for (int d = 0; d < 32; ++d) one += "]}";
  std::string s = "[";
  while (s.size() < 1024 * 1024) {
    if (s.size() > 1) s += ',';
    s += one;
  }
  s += "]";
  return s;
}

// The same text once indented, as a service that sends it laid out does:
// the white space must be skipped and the same layout written again.
std::string indentedReply() { return json::indent(deviceReply()); }

}  // namespace
