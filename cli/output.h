#pragma once

#include <string_view>

// Unbuffered output: each call reaches its stream before it returns, so
// standard output and standard error interleave in the order of printing,
// also when they are pipes. Write failures are ignored.
void writeOut(std::string_view s);
void writeErr(std::string_view s);
