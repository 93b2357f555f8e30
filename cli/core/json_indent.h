#pragma once

#include <string>
#include <string_view>

#include "core/block_writer.h"
#include "core/json_blocks.h"

namespace json {

// Re-indents one well-formed JSON value (as json::isValid takes it) by two
// spaces per level without changing any token; white space after the value
// is kept, white space before it dropped. Anything that is not one JSON
// value goes out as is.
// The text is checked whole before the first byte is written, and the
// output goes out block by block, never held whole.
void indent(std::string_view text, BlockWriter& out);

// The same with the scan of the text chosen: every scan must give the same
// bytes (the fuzz target and benchmark compare them).
void indent(std::string_view text, BlockWriter& out, blocks::Scan scan);

// The same, returned as one string: for small texts.
std::string indent(std::string_view text);

}  // namespace json
