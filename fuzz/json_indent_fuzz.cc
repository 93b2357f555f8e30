// Properties of re-indenting and of the writer's raw values: re-indented
// JSON keeps every token and is its own re-indented form, anything else
// comes back unchanged; a raw value is written as "null" or as valid JSON in
// valid UTF-8 that reads back as the value given, the same whether the
// writer keeps its text or hands it on in blocks.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/block_writer.h"
#include "core/json_decode.h"
#include "core/json_indent.h"
#include "core/json_relayout.h"
#include "core/json_scan.h"
#include "core/json_write.h"
#include "core/text.h"
#include "core/utf8.h"

namespace {

// The text less the JSON white space outside strings: its tokens, run
// together.
std::string tokens(std::string_view s) {
  std::string out;
  bool inString = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (inString) {
      out += c;
      if (c == '\\' && i + 1 < s.size()) {
        out += s[++i];
      } else if (c == '"') {
        inString = false;
      }
    } else if (!json::isJsonSpace(c)) {
      out += c;
      inString = c == '"';
    }
  }
  return out;
}

// Re-indenting.
void checkIndent(std::string_view input, bool valid) {
  const std::string once = json::indent(input);
  if (!valid) {
    if (once != input) std::abort();
    return;
  }
  if (!json::isValid(once) || tokens(once) != tokens(input)) std::abort();
  if (json::indent(once) != once) std::abort();
}

// `input` written as a raw value in `layout`, kept by the writer or handed
// on in blocks.
std::string writeRaw(std::string_view input, json::Layout layout, bool inBlocks) {
  if (!inBlocks) {
    json::Writer w(layout);
    w.raw(input);
    return w.take();
  }
  std::string text;
  BlockWriter out([&](std::string_view block) { text.append(block); });
  json::Writer w(layout, out);
  w.raw(input);
  out.flush();
  return text;
}

std::string shown(std::string_view text) {
  json::Value v;
  if (!json::parseValue(text, v)) std::abort();
  return text::formatValue(&v);
}

// The writer's raw form.
void checkRaw(std::string_view input, bool valid) {
  const std::string compact = writeRaw(input, json::Layout::Compact, false);
  const std::string indented = writeRaw(input, json::Layout::Indented, false);
  if (writeRaw(input, json::Layout::Compact, true) != compact) std::abort();
  if (writeRaw(input, json::Layout::Indented, true) != indented) std::abort();
  for (const std::string& out : {compact, indented}) {
    if (out != "null" && !json::isValid(out)) std::abort();
    if (!utf8::isValid(out)) std::abort();
  }
  if (tokens(indented) != compact) std::abort();
  if (!valid) {
    if (compact != "null") std::abort();
    return;
  }
  // Escaping changes the text of strings, never what they read as.
  json::Value value;
  if (json::parseValue(input, value) && text::formatValue(&value) != shown(compact)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool valid = json::isValid(input);
  checkIndent(input, valid);
  checkRaw(input, valid);
  return 0;
}
