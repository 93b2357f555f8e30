#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/block_writer.h"
#include "core/json_layout.h"

// Rewriting a JSON value with a new layout, token by token: validated in one
// pass over the text, then written in a second. Writer::raw uses it (its
// strings are escaped as the writer's own); the re-indenting of replies has
// a faster road of its own (json_indent.cc), checked against this one by
// the json_indent_scan_fuzz target.
namespace json {

// Containers nested deeper than this make a text invalid, so that no input
// can exhaust memory or stack on its way through the program.
inline constexpr int kMaxDepth = 10000;

// What happens to the characters inside strings.
enum class StringEscapes {
  AsWritten,  // every byte copied as received
  // As Writer escapes them: <, >, &, DEL, the C1 controls, U+2028 and
  // U+2029 escaped, each byte that is not part of valid UTF-8 and each
  // \u escape of a lone surrogate written as \ufffd.
  HtmlSafe,
};

// Characters beyond ASCII that the program's JSON writes as \uXXXX even
// when valid: the C1 controls, which terminals obey (CSI, OSC), and U+2028
// and U+2029, which end lines for some readers. With DEL and the C0
// controls escaped too, no JSON the program writes carries a raw control.
inline bool isEscapedCharacter(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// How relayout writes a value.
struct RelayoutStyle {
  Layout layout = Layout::Indented;
  int depth = 0;  // indentation level of the value's first line
  StringEscapes escapes = StringEscapes::AsWritten;
};

// Writes `value` to `out` in `style`; `value` must be exactly one
// well-formed JSON value, as valueLength measures it: the text is checked
// before anything is written, never while writing.
void relayoutValue(std::string_view value, BlockWriter& out, const RelayoutStyle& style);

// True for the four white space bytes of JSON.
inline bool isJsonSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace json
