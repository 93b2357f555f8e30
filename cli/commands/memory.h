#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "output.h"

// `vumo memory`: lists the saved items (no words, "list", "ls"), saves one
// ("add"/"set" kind key value...), or forgets one ("forget"/"delete"/"rm"
// id). Usage errors send nothing.
Error cmdMemory(const std::vector<std::string>& words, Output output);

// `s` made safe as one URL path segment: RFC 3986 unreserved bytes
// (A-Z a-z 0-9 - . _ ~) kept, every other byte as %XX in upper-case hex.
std::string escapeSegment(std::string_view s);
