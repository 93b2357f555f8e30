#pragma once

#include <string_view>

// Unbuffered output: each call reaches its stream before it returns, so
// standard output and standard error interleave in the order of printing,
// also when they are pipes. Write failures are ignored.
void writeOut(std::string_view s);
void writeErr(std::string_view s);

// How a data command shows its result: formatted for people, or the
// service's reply re-indented (--json) for scripts and agents.
enum class Output { Text, Json };
