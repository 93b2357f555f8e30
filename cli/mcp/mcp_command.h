#pragma once

#include "invocation.h"

// `vumo mcp`: serves the account's tools to an AI agent over the Model
// Context Protocol on standard input and output, until standard input ends
// or SIGINT or SIGTERM comes.
Error cmdMcp(const Invocation& in);
