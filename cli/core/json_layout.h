#pragma once

namespace json {

// How JSON text is laid out: on one line with no white space, or indented
// by two spaces per level. Its own header so that the writer and the
// relayout it uses both name it without including each other.
enum class Layout { Compact, Indented };

}  // namespace json
