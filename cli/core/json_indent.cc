#include "core/json_indent.h"

#include "core/json_relayout.h"
#include "core/json_scan.h"

namespace json {

void indent(std::string_view text, BlockWriter& out) {
  std::size_t start = 0;
  while (start < text.size() && isJsonSpace(text[start])) ++start;
  const std::size_t n = valueLength(text.substr(start));
  const std::string_view after = text.substr(start + n);
  bool onlySpaceAfter = n > 0;
  for (std::size_t i = 0; onlySpaceAfter && i < after.size(); ++i) {
    onlySpaceAfter = isJsonSpace(after[i]);
  }
  if (!onlySpaceAfter) {
    out.append(text);
    return;
  }
  relayoutValue(text.substr(start, n), out, RelayoutStyle{});
  out.append(after);
}

std::string indent(std::string_view text) {
  std::string shown;
  shown.reserve(2 * text.size());  // indenting a compact text about doubles it
  BlockWriter out([&](std::string_view block) { shown.append(block); });
  indent(text, out);
  out.flush();
  return shown;
}

}  // namespace json
