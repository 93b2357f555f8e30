#include "core/json_indent.h"

#include "core/json_relayout.h"

namespace json {

std::string indent(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && isJsonSpace(text[start])) ++start;
  std::string out;
  const std::size_t n = relayout(text.substr(start), out, RelayoutStyle{});
  if (n == 0) return std::string(text);
  const std::string_view after = text.substr(start + n);
  for (char c : after) {
    if (!isJsonSpace(c)) return std::string(text);
  }
  out.append(after);
  return out;
}

}  // namespace json
