#pragma once

#include <array>
#include <cstddef>

namespace json {

// A line end followed by enough indentation for most documents, so that a
// new line of the indented layout costs one copy.
inline constexpr std::size_t kIndentRun = 256;
inline constexpr std::array<char, 1 + kIndentRun> kNewlineAndSpaces = [] {
  std::array<char, 1 + kIndentRun> r{};
  r.fill(' ');
  r[0] = '\n';
  return r;
}();

}  // namespace json
