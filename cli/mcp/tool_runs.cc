#include "mcp/tools.h"

// The runs of the tools. Each one calls the work of its command and its
// showing function, so that a tool answers exactly what the command shows.
//
// UNFINISHED: the commands do not yet separate their work from their
// printing; until they do, every run reports that it is not available.
namespace mcp {
namespace {

ToolResult notYet(std::string_view tool) {
  return toolError(std::string(tool) + " is not available yet in this build");
}

}  // namespace

ToolResult runWhoami(const ToolCall&) { return notYet("whoami"); }
ToolResult runListDevices(const ToolCall&) { return notYet("list_devices"); }
ToolResult runDeviceCommand(const ToolCall&) { return notYet("device_command"); }
ToolResult runChat(const ToolCall&) { return notYet("chat"); }
ToolResult runListSchedules(const ToolCall&) { return notYet("list_schedules"); }
ToolResult runListSkills(const ToolCall&) { return notYet("list_skills"); }
ToolResult runListMemory(const ToolCall&) { return notYet("list_memory"); }
ToolResult runAddMemory(const ToolCall&) { return notYet("add_memory"); }
ToolResult runForgetMemory(const ToolCall&) { return notYet("forget_memory"); }
ToolResult runSignIn(const ToolCall&) { return notYet("sign_in"); }

}  // namespace mcp
