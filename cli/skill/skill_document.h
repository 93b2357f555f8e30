#pragma once

#include <string_view>

// The skill document that teaches an agent to drive vumo: UTF-8 Markdown with
// a YAML front matter, 44 lines, each ending in a line feed.
std::string_view skillDocument();
