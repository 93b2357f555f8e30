#include "core/json_write.h"

#include <array>
#include <charconv>

#include "core/json_relayout.h"
#include "core/utf8.h"

namespace json {
namespace {

// Bytes that cannot be copied into a string literal as they stand: the
// quote and backslash, control bytes, the three HTML-sensitive characters,
// and every byte of a multi-byte character (checked for valid UTF-8).
constexpr std::array<bool, 256> kNeedsEscape = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  for (int c = 0x80; c < 0x100; ++c) t[c] = true;
  t['"'] = t['\\'] = t['<'] = t['>'] = t['&'] = true;
  return t;
}();

constexpr char kHex[] = "0123456789abcdef";

void appendControl(std::string& out, unsigned char c) {
  switch (c) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    default:
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
  }
}

}  // namespace

void appendQuoted(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (!kNeedsEscape[c]) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const utf8::Rune r = utf8::decode(s, i);
      if (r.valid && r.code != 0x2028 && r.code != 0x2029) {
        i += r.size;
        continue;
      }
      out.append(s, run, i - run);
      if (r.valid) {
        out += r.code == 0x2028 ? "\\u2028" : "\\u2029";
      } else {
        out += "\\ufffd";
      }
      i += r.size;
      run = i;
      continue;
    }
    out.append(s, run, i - run);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      appendControl(out, c);
    } else {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
    ++i;
    run = i;
  }
  out.append(s, run, s.size() - run);
  out += '"';
}

std::string quote(std::string_view s) {
  std::string out;
  appendQuoted(out, s);
  return out;
}

void Writer::newline(int depth) {
  out_ += '\n';
  out_.append(2 * static_cast<std::size_t>(depth), ' ');
}

void Writer::beginValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (depth_ > 0) {
    if (!empty_) out_ += ',';
    if (layout_ == Layout::Indented) newline(depth_);
  }
  empty_ = false;
}

void Writer::open(char bracket) {
  beginValue();
  out_ += bracket;
  ++depth_;
  empty_ = true;
}

void Writer::close(char bracket) {
  --depth_;
  if (!empty_ && layout_ == Layout::Indented) newline(depth_);
  out_ += bracket;
  // The container just closed is an element of its parent.
  empty_ = false;
}

void Writer::beginObject() { open('{'); }
void Writer::endObject() { close('}'); }
void Writer::beginArray() { open('['); }
void Writer::endArray() { close(']'); }

void Writer::key(std::string_view name) {
  beginValue();
  appendQuoted(out_, name);
  out_ += layout_ == Layout::Indented ? ": " : ":";
  afterKey_ = true;
}

void Writer::string(std::string_view s) {
  beginValue();
  appendQuoted(out_, s);
}

void Writer::integer(std::int64_t n) {
  beginValue();
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, res.ptr);
}

void Writer::boolean(bool b) {
  beginValue();
  out_ += b ? "true" : "false";
}

void Writer::null() {
  beginValue();
  out_ += "null";
}

void Writer::raw(std::string_view jsonText) {
  beginValue();
  std::size_t start = 0;
  while (start < jsonText.size() && isJsonSpace(jsonText[start])) ++start;
  const std::string_view value = jsonText.substr(start);
  const std::size_t mark = out_.size();
  const std::size_t n =
      relayout(value, out_, RelayoutStyle{layout_, depth_, StringEscapes::HtmlSafe});
  bool whole = n != 0;
  for (std::size_t i = n; whole && i < value.size(); ++i) whole = isJsonSpace(value[i]);
  if (!whole) {
    out_.resize(mark);
    out_ += "null";
  }
}

std::string encodeMap(const std::map<std::string, std::string>& members) {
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
