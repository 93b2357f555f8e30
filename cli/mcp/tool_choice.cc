/*
 * Turns the --tools and --read-only flags into the list handed to mcp::offerOnly(). It starts from
 * every tool's name, drops the names --tools leaves out, then the tools that are not read-only, so
 * with both flags the offered set is their intersection. A --tools name that is no tool stops
 * everything with a usage error, which either suggests the closest name or lists all of them.
 */
#include "mcp/tool_choice.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "mcp/tools.h"
#include "suggest.h"

namespace {

std::vector<std::string_view> toolNames() {
  std::vector<std::string_view> names;
  for (const mcp::Tool& t : mcp::allTools()) names.push_back(t.name);
  return names;
}

std::string joined(const std::vector<std::string_view>& names) {
  std::string list;
  for (std::string_view n : names) list += (list.empty() ? "" : ", ") + std::string(n);
  return list;
}

// The refusal of `name`, which is no tool.
Error unknownTool(std::string_view name, const std::vector<std::string_view>& known) {
  std::string text = "unknown tool " + text::quote(name) + " in --tools";
  if (std::optional<std::string_view> meant = completedOrClosest(name, known)) {
    text += " (did you mean " + std::string(*meant) + "?)";
  } else {
    text += " (the tools: " + joined(known) + ")";
  }
  return usageError(std::move(text));
}

// The names of --tools' value, split at commas, white space around each
// dropped; into `out`, or the error of a name that is no tool.
Error namedTools(std::string_view value, std::vector<std::string_view>& out) {
  const std::vector<std::string_view> known = toolNames();
  // Because the loop runs while start <= size, a trailing comma leaves one last empty piece, which
  // is skipped. Example: "whoami,,chat," yields whoami and chat.
  for (std::size_t start = 0; start <= value.size();) {
    std::size_t comma = value.find(',', start);
    if (comma == std::string_view::npos) comma = value.size();
    const std::string_view name = text::trim(value.substr(start, comma - start));
    start = comma + 1;
    if (name.empty()) continue;
    const auto it = std::find(known.begin(), known.end(), name);
    if (it == known.end()) return unknownTool(name, known);
    // *it is a view from known, whose views point at the static tool table, so it outlives this
    // function's vector.
    out.push_back(*it);
  }
  // Reached when the value holds only commas or white space, such as --tools " , ".
  if (out.empty())
    return usageError("--tools needs tool names, such as --tools whoami,list_devices");
  return {};
}

}  // namespace

Error chooseTools(const Flags& flags) {
  std::vector<std::string_view> offered = toolNames();
  if (flags.has("--tools")) {
    std::vector<std::string_view> named;
    if (Error e = namedTools(flags.value("--tools"), named)) return e;
    std::erase_if(offered, [&](std::string_view n) {
      return std::find(named.begin(), named.end(), n) == named.end();
    });
  }
  if (flags.has("--read-only")) {
    const std::vector<std::string_view> readOnly = mcp::readOnlyToolNames();
    std::erase_if(offered, [&](std::string_view n) {
      return std::find(readOnly.begin(), readOnly.end(), n) == readOnly.end();
    });
  }
  mcp::offerOnly(offered);
  return {};
}
