#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/request.h"
#include "commands/show.h"
#include "invocation.h"

// `vumo memory`: lists the saved items (no words, "list", "ls"), saves one
// ("add"/"set" kind key value...; in JSON mode the reply is printed too), or
// forgets one ("forget"/"delete"/"rm" id). Usage errors send nothing.
Error cmdMemory(const Invocation& in);

// The saved items: GET /v1/memory.
Reply fetchMemory();

// A list reply one item a line ("Nothing saved yet." for none), as far as
// it decodes; re-indented in JSON mode.
void showMemory(std::string_view reply, Output output, ServiceText form, BlockWriter& out);

// Saves one item (POST /v1/memory).
Reply addMemoryItem(std::string_view kind, std::string_view key, std::string_view value);

// An add reply (the new item): re-indented in JSON mode unless it is empty
// or white space alone; nothing otherwise.
void showSavedItem(std::string_view reply, Output output, ServiceText form, BlockWriter& out);

// Forgets the item `id` (DELETE /v1/memory/<id>, the id escaped); an id
// that names no one item ("", ".", "..") is a usage error and sends nothing.
Reply forgetMemoryItem(std::string_view id);

// The confirmations of a saved and of a forgotten item, with a line end.
inline constexpr std::string_view kSavedNote = "Saved.\n";
inline constexpr std::string_view kForgottenNote = "Forgotten.\n";

// `s` made safe as one URL path segment: RFC 3986 unreserved bytes
// (A-Z a-z 0-9 - . _ ~) kept, every other byte as %XX in upper-case hex;
// nullopt when libcurl cannot escape it (out of memory, or megabytes long).
std::optional<std::string> escapeSegment(std::string_view s);
