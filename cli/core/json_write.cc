/*
 * Writer emits JSON into its own string or, given a BlockWriter, straight into that sink, with put
 * choosing the target. Each value starts with beginValue, which uses the state depth_, empty_ and
 * afterKey_ kept by open, close and key to write commas and indentation, so a key must be followed
 * by exactly one value. Every string passes through addQuoted, templated on the output type; raw
 * checks its text with valueLength and hands it to relayoutValue at the writer's depth and layout.
 */
#include "core/json_write.h"

#include <algorithm>
#include <charconv>

#include "core/block_writer.h"
#include "core/json_plain.h"
#include "core/json_relayout.h"
#include "core/json_scan.h"
#include "core/utf8.h"

namespace json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The one escaping code writes to a string or through a block writer.
void add(std::string& out, std::string_view s) { out.append(s); }
void add(std::string& out, char c) { out += c; }
void add(BlockWriter& out, std::string_view s) { out.append(s); }
// Takes a one-byte slot from room, then commits the cursor past it with advance.
void add(BlockWriter& out, char c) {
  char* at = out.room(1);
  *at = c;
  out.advance(at + 1);
}

// \uXXXX for a character of the Basic Multilingual Plane.
template <typename Out>
void addHexEscape(Out& out, char32_t c) {
  const char escape[] = {
      '\\', 'u', kHex[(c >> 12) & 0xF], kHex[(c >> 8) & 0xF], kHex[(c >> 4) & 0xF], kHex[c & 0xF]};
  add(out, std::string_view(escape, sizeof escape));
}

template <typename Out>
void addControl(Out& out, unsigned char c) {
  switch (c) {
    case '\n':
      add(out, "\\n");
      return;
    case '\r':
      add(out, "\\r");
      return;
    case '\t':
      add(out, "\\t");
      return;
    case '\b':
      add(out, "\\b");
      return;
    case '\f':
      add(out, "\\f");
      return;
    default:
      addHexEscape(out, c);
  }
}

template <typename Out>
void addQuoted(Out& out, std::string_view s) {
  add(out, '"');
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < s.size()) {
    // Bytes kLooksAt leaves alone are copied as they are.
    i = static_cast<std::size_t>(skipPlain(s.data() + i, s.data() + s.size()) - s.data());
    if (i == s.size()) break;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const utf8::Rune r = utf8::decode(s, i);
      if (r.valid && !isEscapedCharacter(r.code)) {
        i += r.size;
        continue;
      }
      add(out, s.substr(run, i - run));
      addHexEscape(out, r.code);  // U+FFFD for a byte that is not UTF-8
      i += r.size;
      run = i;
      continue;
    }
    add(out, s.substr(run, i - run));
    if (c == '"' || c == '\\') {
      add(out, '\\');
      add(out, static_cast<char>(c));
    } else if (c < 0x20) {
      addControl(out, c);
    } else {
      addHexEscape(out, c);
    }
    ++i;
    run = i;
  }
  add(out, s.substr(run));
  add(out, '"');
}

constexpr std::string_view kSpaces =
    "                                                                ";

}  // namespace

void appendQuoted(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  addQuoted(out, s);
}

void appendQuoted(BlockWriter& out, std::string_view s) { addQuoted(out, s); }

std::string quote(std::string_view s) {
  std::string out;
  appendQuoted(out, s);
  return out;
}

void Writer::put(std::string_view s) {
  if (sink_) {
    sink_->append(s);
  } else {
    out_.append(s);
  }
}

void Writer::put(char c) {
  if (sink_) {
    add(*sink_, c);
  } else {
    out_ += c;
  }
}

void Writer::newline(int depth) {
  put('\n');
  // Indentation goes out in pieces no longer than kSpaces, so any depth is served.
  for (std::size_t n = 2 * static_cast<std::size_t>(depth); n > 0;) {
    const std::size_t piece = std::min(n, kSpaces.size());
    put(kSpaces.substr(0, piece));
    n -= piece;
  }
}

// Top level gets no separator; inside a container the first element gets only the indent, later
// ones a comma first, e.g. ",\n    " before the second element at depth 2.
void Writer::beginValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (depth_ > 0) {
    if (!empty_) put(',');
    if (layout_ == Layout::Indented) newline(depth_);
  }
  empty_ = false;
}

void Writer::open(char bracket) {
  beginValue();
  put(bracket);
  ++depth_;
  empty_ = true;
}

// An empty container closes right after its opening bracket, giving {} or []; a filled one puts
// the bracket on a new line at the parent's depth.
void Writer::close(char bracket) {
  --depth_;
  if (!empty_ && layout_ == Layout::Indented) newline(depth_);
  put(bracket);
  // The container just closed is an element of its parent.
  empty_ = false;
}

void Writer::beginObject() { open('{'); }
void Writer::endObject() { close('}'); }
void Writer::beginArray() { open('['); }
void Writer::endArray() { close(']'); }

// string() runs beginValue, so the key, not its value, receives the comma and indent.
void Writer::key(std::string_view name) {
  string(name);
  put(layout_ == Layout::Indented ? ": " : ":");
  afterKey_ = true;
}

void Writer::string(std::string_view s) {
  beginValue();
  if (sink_) {
    appendQuoted(*sink_, s);
  } else {
    appendQuoted(out_, s);
  }
}

void Writer::integer(std::int64_t n) {
  beginValue();
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, n);
  put(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
}

void Writer::boolean(bool b) {
  beginValue();
  put(b ? "true" : "false");
}

void Writer::null() {
  beginValue();
  put("null");
}

void Writer::raw(std::string_view jsonText) {
  beginValue();
  std::size_t start = 0;
  while (start < jsonText.size() && isJsonSpace(jsonText[start])) ++start;
  const std::string_view text = jsonText.substr(start);
  const std::size_t n = valueLength(text);
  // Only a value followed by nothing but white space counts; anything else becomes null, since the
  // separator is already written.
  bool whole = n != 0;
  for (std::size_t i = n; whole && i < text.size(); ++i) whole = isJsonSpace(text[i]);
  if (!whole) {
    put("null");
    return;
  }
  const std::string_view value = text.substr(0, n);
  // depth_ lets the value's inner lines indent from where the writer stands.
  const RelayoutStyle style{layout_, depth_, StringEscapes::HtmlSafe};
  if (sink_) {
    relayoutValue(value, *sink_, style);
    return;
  }
  // With no sink, blocks are appended to out_; the flush hands on what is still held.
  BlockWriter out([&](std::string_view block) { out_.append(block); });
  relayoutValue(value, out, style);
  out.flush();
}

void Writer::verbatim(std::string_view jsonText) {
  beginValue();
  put(jsonText);
}

std::string encodeMap(const std::map<std::string, std::string>& members) {
  // std::map iterates keys in ascending byte order, so "Z" precedes "code".
  Writer w(Layout::Compact);
  w.beginObject();
  for (const auto& [key, value] : members) {
    w.key(key);
    w.string(value);
  }
  w.endObject();
  return w.take();
}

}  // namespace json
