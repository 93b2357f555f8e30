// The re-indenting's scans give the same bytes: the fastest this processor
// runs (AVX2 where it has it), the SSE2 one, the NEON one (on x86-64 through
// SIMDe, which the fuzz build compiles it with) and the portable one, each
// against the token walker that relayouts a value for
// Writer::raw, which checks the text before it writes, token by token.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/block_writer.h"
#include "core/json_indent.h"
#include "core/json_relayout.h"
#include "core/json_scan.h"

namespace {

std::string indented(std::string_view input, json::blocks::Scan scan) {
  return collect([&](BlockWriter& out) { json::indent(input, out, scan); });
}

// Re-indenting by the token walker: the value found, then written.
std::string walked(std::string_view input) {
  std::size_t start = 0;
  while (start < input.size() && json::isJsonSpace(input[start])) ++start;
  const std::size_t n = json::valueLength(input.substr(start));
  if (n == 0 || !json::isValid(input)) return std::string(input);
  return collect([&](BlockWriter& out) {
    json::relayoutValue(input.substr(start, n), out, json::RelayoutStyle{});
    out.append(input.substr(start + n));
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string fast = indented(input, json::blocks::Scan::Fast);
  if (fast != indented(input, json::blocks::Scan::Sse2)) std::abort();
  if (fast != indented(input, json::blocks::Scan::Neon)) std::abort();
  if (fast != indented(input, json::blocks::Scan::Portable)) std::abort();
  if (fast != walked(input)) std::abort();
  return 0;
}
