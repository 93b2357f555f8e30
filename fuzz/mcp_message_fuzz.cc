// A line from an MCP client, whatever it holds: reading it never fails, the
// id to echo is always one JSON value, the answer the server would write is
// one line of valid JSON, a batch's elements read the same way, and the
// depth check agrees with itself at every bound.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json_scan.h"
#include "mcp/json_members.h"
#include "mcp/rpc.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The answer a line gets, when it gets one: valid JSON on one line.
void checkAnswer(const mcp::Message& m) {
  check(json::isValid(m.id));
  const std::string line = m.kind == mcp::Message::Kind::Invalid
                               ? mcp::errorLine(m.id, m.code, m.problem)
                               : mcp::resultLine(m.id, "{}");
  check(json::isValid(line));
  check(line.find('\n') == std::string::npos);
}

void checkDepth(std::string_view value) {
  bool deeper = true;
  for (std::size_t limit = 0; limit <= 70; ++limit) {
    const bool now = mcp::deeperThan(value, limit);
    check(deeper || !now);  // past a bound that holds, every larger one holds
    deeper = now;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const mcp::Message m = mcp::readMessage(line);
  if (m.kind == mcp::Message::Kind::Batch) {
    check(json::isValid(m.params));
    checkDepth(m.params);
    mcp::forEachElement(m.params, [](std::string_view element) {
      check(json::isValid(element));
      checkAnswer(mcp::readMessage(element));
    });
    return 0;
  }
  if (m.kind == mcp::Message::Kind::Blank || m.kind == mcp::Message::Kind::Response) return 0;
  checkAnswer(m);
  if (!m.params.empty()) {
    checkDepth(m.params);
    mcp::forEachMember(m.params, [](const std::string&, std::string_view value) {
      check(json::isValid(value));
      return true;
    });
  }
  return 0;
}
