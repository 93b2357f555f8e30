#pragma once

#include "command_line.h"
#include "error.h"

// The tools a host lets `vumo mcp` offer: --read-only keeps those that
// change nothing, --tools NAME,NAME only those named; together, the tools
// both allow.

// Narrows the offered tools as `flags` ask; a name in --tools that is no
// tool is a usage error that says which name was meant.
Error chooseTools(const Flags& flags);
