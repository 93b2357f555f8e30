#include "core/path.h"

#include <filesystem>

std::string cleanPath(std::string_view p) {
  std::string out = std::filesystem::path(p).lexically_normal().native();
  // lexically_normal keeps a trailing separator as an empty last element,
  // and a root of several separators as it was written.
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

std::string joinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return joined.empty() ? "" : cleanPath(joined);
}
