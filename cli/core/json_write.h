#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/json_layout.h"

class BlockWriter;

namespace json {

// Writes JSON text: compact, or indented by two spaces per level with no
// prefix and no line end after the last brace. Strings are escaped the same
// way everywhere: <, > and & as \u003c, \u003e, \u0026; control characters
// (C0, DEL, C1) and U+2028 and U+2029 as \uXXXX (\n, \r, \t, \b and \f in
// their short forms), and bytes that are not valid UTF-8 as \ufffd.
// Objects take their keys in the order they are written: a caller writing a
// map writes its keys in ascending byte order, a record in field order.
class Writer {
 public:
  // Keeps the text, for text() and take().
  explicit Writer(Layout layout) : layout_(layout) {}
  // Hands the text to `out` as it is written and keeps none of it, so that
  // output of any size, however raw values grow when re-indented, takes no
  // memory of its own.
  Writer(Layout layout, BlockWriter& out) : layout_(layout), sink_(&out) {}

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // Starts an object member; the value follows.
  void key(std::string_view name);
  void string(std::string_view s);
  void integer(std::int64_t n);
  void boolean(bool b);
  void null();
  // A value given as well-formed JSON text: its tokens are copied unchanged
  // except for string escaping (as above, and a \u escape of a lone
  // surrogate, which strict readers refuse, as \ufffd) and the layout. White space around
  // the value is dropped; text that is not one JSON value (as json::isValid
  // takes it) is written as null.
  void raw(std::string_view jsonText);
  // A value given as compact JSON text that must reach the reader byte for
  // byte, such as an identifier the reader matches its own against (a lone
  // surrogate escape included): copied unchanged. The caller vouches that
  // it is one well-formed JSON value.
  void verbatim(std::string_view jsonText);

  // The text written so far (nothing when written to a BlockWriter).
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  // Writes what separates a value from the one before it: nothing after a
  // key, else a comma after an earlier element and, indented, a new line.
  void beginValue();
  void open(char bracket);
  void close(char bracket);
  void newline(int depth);
  // Adds fixed text to the output.
  void put(std::string_view s);
  void put(char c);

  Layout layout_;
  BlockWriter* sink_ = nullptr;  // when set, the output goes there, not to out_
  std::string out_;
  int depth_ = 0;          // containers open
  bool empty_ = true;      // the innermost open container has no element yet
  bool afterKey_ = false;  // a key was written and waits for its value
};

// A map of strings as a compact JSON object, keys in ascending byte order.
std::string encodeMap(const std::map<std::string, std::string>& members);

// `s` as a JSON string literal with the escaping of Writer.
std::string quote(std::string_view s);
// Appends `s` as a JSON string literal with the escaping of Writer.
void appendQuoted(std::string& out, std::string_view s);
void appendQuoted(BlockWriter& out, std::string_view s);

}  // namespace json
