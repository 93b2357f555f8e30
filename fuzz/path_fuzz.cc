// Properties of the lexical path helpers: a cleaned path is in its final
// form (cleaning it again changes nothing), has no empty, "." or inner ".."
// element, and joining equals cleaning the joined text.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/path.h"

namespace {

void checkClean(std::string_view p) {
  const std::string c = cleanPath(p);
  if (c.empty() || cleanPath(c) != c) std::abort();
  if (c != "/" && c.back() == '/') std::abort();
  if (c.find("//") != std::string::npos) std::abort();
  const bool rooted = c.front() == '/';
  if (rooted != (!p.empty() && p.front() == '/')) std::abort();
  // Elements: "." only as the whole path; ".." only leading, and never
  // under the root.
  bool pastDotDots = false;
  std::size_t start = rooted ? 1 : 0;
  while (start <= c.size() && c != "/") {
    const std::size_t slash = c.find('/', start);
    const std::string_view elem =
        std::string_view(c).substr(start, slash == std::string::npos ? c.npos : slash - start);
    if (elem == "." && c != ".") std::abort();
    if (elem == "..") {
      if (rooted || pastDotDots) std::abort();
    } else {
      pastDotDots = true;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkClean(input);
  // Two parts split at the first NUL byte (which no path holds).
  const std::size_t cut = input.find('\0');
  if (cut != std::string_view::npos) {
    const std::string_view a = input.substr(0, cut), b = input.substr(cut + 1);
    const std::string joined = joinPath({a, b});
    std::string expected;
    if (!a.empty() && !b.empty()) {
      expected = cleanPath(std::string(a) + "/" + std::string(b));
    } else if (!a.empty() || !b.empty()) {
      expected = cleanPath(a.empty() ? b : a);
    }
    if (joined != expected) std::abort();
  }
  return 0;
}
