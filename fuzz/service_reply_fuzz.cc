// A service's reply, whatever it holds, as vumo mcp passes it on: masking a
// session token it echoes never breaks JSON and leaves no plain token
// behind, and the check against every tool's output schema ends with an
// answer for any reply within the depth a result may have.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "api/reply_quote.h"
#include "core/json_scan.h"
#include "mcp/json_members.h"
#include "mcp/output_check.h"
#include "mcp/tools.h"

namespace {

constexpr std::string_view kToken = "tok-12345678";

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  const bool valid = json::isValid(reply);
  if (const std::optional<std::string> hidden = withoutTokenInReply(reply, kToken)) {
    check(!valid || json::isValid(*hidden));
    check(hidden->find(kToken) == std::string::npos);
  }
  if (!valid || mcp::deeperThan(reply, mcp::kResultDepthLimit)) return 0;
  for (const mcp::Tool& tool : mcp::allTools()) mcp::schemaMismatch(reply, tool.outputSchema);
  return 0;
}
