// The splitter against a simple reference: whatever the split points and
// buffer sizes, it hands on the same lines as splitting the whole input at
// once, and stops at the same too-long line.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "api/line_splitter.h"

namespace {

std::string_view withoutCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The lines of `input` in one pass; a line that with its line end does not
// fit in `maxSize` bytes ends the splitting, and so does an unfinished last
// line that already fills the largest buffer.
std::vector<std::string> reference(std::string_view input, std::size_t maxSize) {
  std::vector<std::string> lines;
  while (!input.empty()) {
    const std::size_t lf = input.find('\n');
    const std::string_view line = input.substr(0, lf);
    if (line.size() >= maxSize) break;
    lines.emplace_back(withoutCarriageReturn(line));
    if (lf == std::string_view::npos) break;
    input.remove_prefix(lf + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // The first bytes choose the buffer sizes and the split points.
  const std::size_t initialSize = data[0] % 16 + 1;
  const std::size_t maxSize = data[1] % 64 + 1;
  const unsigned seed = data[2];
  const std::string_view input(reinterpret_cast<const char*>(data + 3), size - 3);

  std::vector<std::string> seen;
  LineSplitter splitter(initialSize, maxSize,
                        [&](std::string_view line) { seen.emplace_back(line); });
  bool open = true;
  std::size_t at = 0;
  for (unsigned step = seed; at < input.size() && open; step = step * 33 + 7) {
    const std::size_t piece = step % 9;  // empty pieces too
    open = splitter.feed(input.substr(at, piece));
    at += piece;
  }
  if (open) splitter.finish();

  if (seen != reference(input, maxSize)) std::abort();
  return 0;
}
