#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "invocation.h"

// `vumo memory`: lists the saved items (no words, "list", "ls"), saves one
// ("add"/"set" kind key value...), or forgets one ("forget"/"delete"/"rm"
// id). Usage errors send nothing.
Error cmdMemory(const Invocation& in);

// `s` made safe as one URL path segment: RFC 3986 unreserved bytes
// (A-Z a-z 0-9 - . _ ~) kept, every other byte as %XX in upper-case hex;
// nullopt when libcurl cannot escape it (out of memory, or megabytes long).
std::optional<std::string> escapeSegment(std::string_view s);
