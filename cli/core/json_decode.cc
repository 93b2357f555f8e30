#include "core/json_decode.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/json_tokens.h"
#include "core/swar.h"
#include "core/utf8.h"

// One pass, one parser: the reader checks the text as it fills the records,
// with no copy of the text, no check ahead of the decoding and no recursion
// per level of nesting. A string is scanned to its closing quote and then
// copied once at its final size (decoding as it copies when it has escapes
// or bytes above ASCII); decoding while scanning measured no faster.
//
// Chosen by measurement (json_decode_bench, best CPU time of eight runs on
// a shared x86-64 machine), against what came before: a validity scan, a
// copy of the reply with bad UTF-8 repaired, then simdjson's on-demand
// parser walked through callbacks:
//
//                                     before     this reader
//   8 MiB memory list reply           17.7 ms    13.1 ms
//   chat event line, 100k times       16.0 ms     9.0 ms
//   heap beyond the reply, at peak    9.7 B/B    3.0 B/B   (bytes per reply byte)
//   heap kept once decoded            8.9 B/B    2.2 B/B   (the items are 2.2)
//
// simdjson's DOM parser alone does the same work in 10.3 ms and 7.9 ms, but
// only for text that is valid UTF-8, without lone surrogates, numbers out
// of the double range or integers past 64 bits (each fails the whole
// document there), with keys in exact case, with a padded copy of the text
// and its tape (peak RSS of the benchmark 60 MB, against 54 MB before and
// 41 MB here), and with no raw text of a value: using it fully would take a
// second parser for all the rest.
namespace json {
namespace {

// Plain runs of text are passed eight bytes at a time (SSE2 measured no
// faster at these string lengths).
using swar::bytesAboveAscii;
using swar::bytesBelow;
using swar::bytesEqual;
using swar::firstByte;
using swar::kBlock;
using swar::load;
using swar::Mask;
inline Mask bytesBefore(Mask m, unsigned index) { return m & ((Mask{1} << (8 * index)) - 1); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

char32_t hex4(std::string_view s, std::size_t i) {
  char32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) v = (v << 4) | static_cast<char32_t>(hexValue(s[i + k]));
  return v;
}

// Appends the character of the well-formed escape at in[i] and returns the
// index after it. A \u escape of a lone surrogate becomes U+FFFD, as a pair
// that does not combine does.
std::size_t unescape(std::string_view in, std::size_t i, std::string& out) {
  const char e = in[i + 1];
  switch (e) {
    case 'b':
      out += '\b';
      return i + 2;
    case 'f':
      out += '\f';
      return i + 2;
    case 'n':
      out += '\n';
      return i + 2;
    case 'r':
      out += '\r';
      return i + 2;
    case 't':
      out += '\t';
      return i + 2;
    case 'u':
      break;
    default:  // " \ /
      out += e;
      return i + 2;
  }
  char32_t c = hex4(in, i + 2);
  i += 6;
  if (c >= 0xD800 && c <= 0xDFFF) {
    char32_t low = 0;
    const bool pairs = c < 0xDC00 && i + 6 <= in.size() && in[i] == '\\' && in[i + 1] == 'u' &&
                       (low = hex4(in, i + 2)) >= 0xDC00 && low <= 0xDFFF;
    if (pairs) {
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 6;
    } else {
      c = utf8::kReplacement;
    }
  }
  utf8::append(out, c);
  return i;
}

// What appendText does with backslashes.
enum class Escapes {
  Decode,  // the inside of a string literal: escapes become characters
  Keep,    // JSON text: copied as they are
};

// Appends well-formed text with each byte that is not part of valid UTF-8
// replaced by U+FFFD, decoding escapes or not.
template <Escapes kEscapes>
void appendText(std::string& out, std::string_view in) {
  std::size_t i = 0;
  std::size_t run = 0;  // start of the part not yet appended
  const std::size_t n = in.size();
  while (i < n) {
    while (n - i >= kBlock) {
      const auto block = load(in.data() + i);
      Mask m = bytesAboveAscii(block);
      if constexpr (kEscapes == Escapes::Decode) m |= bytesEqual(block, '\\');
      if (m != 0) {
        i += firstByte(m);
        goto found;
      }
      i += kBlock;
    }
    while (i < n && (static_cast<unsigned char>(in[i]) < 0x80) &&
           (kEscapes == Escapes::Keep || in[i] != '\\')) {
      ++i;
    }
    if (i == n) break;
  found:
    if (kEscapes == Escapes::Decode && in[i] == '\\') {
      out.append(in.data() + run, i - run);
      i = unescape(in, i, out);
      run = i;
      continue;
    }
    const utf8::Rune r = utf8::decode(in, i);
    if (!r.valid) {
      out.append(in.data() + run, i - run);
      out += "\xEF\xBF\xBD";
      run = i + r.size;
    }
    i += r.size;
  }
  out.append(in.data() + run, n - run);
}

// True when a number that the double range cannot hold is too small for
// it rather than too large: such a number reads as zero.
bool isTiny(std::string_view number) {
  std::size_t i = number[0] == '-' ? 1 : 0;
  long leading = 0;  // decimal exponent of the first non-zero digit, before 'e'
  bool found = false;
  long place = 0;
  for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i, ++place) {
    if (!found && number[i] != '0') {
      found = true;
      leading = place;
    }
  }
  const long integerDigits = place;
  if (found) leading = integerDigits - 1 - leading;
  if (i < number.size() && number[i] == '.') {
    for (++i, place = 1; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i, ++place) {
      if (!found && number[i] != '0') {
        found = true;
        leading = -place;
      }
    }
  }
  long exponent = 0;
  if (i < number.size()) {  // e or E
    ++i;
    const bool negative = number[i] == '-';
    if (number[i] == '-' || number[i] == '+') ++i;
    for (; i < number.size(); ++i) exponent = std::min(exponent * 10 + (number[i] - '0'), 1L << 40);
    if (negative) exponent = -exponent;
  }
  return found && leading + exponent < 0;
}

bool parseDouble(std::string_view number, double& out) {
  double d = 0;
  const auto res = std::from_chars(number.data(), number.data() + number.size(), d);
  if (res.ec == std::errc::result_out_of_range && isTiny(number)) {
    d = number[0] == '-' ? -0.0 : 0.0;
  } else if (res.ec != std::errc()) {
    return false;
  }
  out = d;
  return true;
}

// The containers that read(Value&) has open, innermost last.
struct OpenValue {
  Value* container;
  // Small objects look repeated keys up by a walk over the members; large
  // ones through this index, so that a wide object stays linear.
  std::unordered_map<std::string, std::size_t> index;
};
constexpr std::size_t kIndexFrom = 16;

// The place of `key` in the innermost object: a repeated key keeps its
// first position, and its old value is replaced.
Value& memberSlot(OpenValue& top, std::string key) {
  Members& members = std::get<Members>(top.container->v);
  if (members.size() < kIndexFrom) {
    for (auto& [name, value] : members) {
      if (name == key) return value;
    }
  } else {
    if (top.index.empty()) {
      for (std::size_t i = 0; i < members.size(); ++i) top.index.emplace(members[i].first, i);
    }
    if (auto it = top.index.find(key); it != top.index.end()) return members[it->second].second;
    top.index.emplace(key, members.size());
  }
  return members.emplace_back(std::move(key), Value{}).second;
}

}  // namespace

void Reader::fail() {
  failed_ = true;
  p_ = end_;
}

void Reader::skipSpace() {
  while (p_ != end_ && isJsonSpace(*p_)) ++p_;
}

bool Reader::atValue() {
  skipSpace();
  if (p_ != end_) return true;
  fail();
  return false;
}

bool Reader::literal(std::string_view word) {
  if (static_cast<std::size_t>(end_ - p_) < word.size() ||
      std::memcmp(p_, word.data(), word.size()) != 0) {
    fail();
    return false;
  }
  p_ += word.size();
  return true;
}

// From the opening quote to past the closing one.
bool Reader::string(Text& text) {
  const char* start = ++p_;
  Mask high = 0;
  text.escaped = false;
  for (;;) {
    while (end_ - p_ >= static_cast<std::ptrdiff_t>(kBlock)) {
      const auto block = load(p_);
      const Mask care = bytesEqual(block, '"') | bytesEqual(block, '\\') | bytesBelow(block, 0x20);
      if (care != 0) {
        const unsigned at = firstByte(care);
        high |= bytesBefore(bytesAboveAscii(block), at);
        p_ += at;
        goto found;
      }
      high |= bytesAboveAscii(block);
      p_ += kBlock;
    }
    while (p_ != end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) {
      high |= static_cast<unsigned char>(*p_) & 0x80;
      ++p_;
    }
    if (p_ == end_) break;
  found:
    if (*p_ == '"') {
      text.inside = {start, static_cast<std::size_t>(p_ - start)};
      text.ascii = high == 0;
      ++p_;
      return true;
    }
    if (*p_ != '\\' || end_ - p_ < 2) break;
    if (const std::size_t n = escapeLength(p_, end_); n != 0) {
      p_ += n;
    } else {
      fail();
      return false;
    }
    text.escaped = true;
  }
  fail();  // a control character, a bad escape or no closing quote
  return false;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool Reader::number(std::string_view& text, bool& integral) {
  const char* start = p_;
  auto digits = [&] {
    if (p_ == end_ || !isDigit(*p_)) return false;
    while (p_ != end_ && isDigit(*p_)) ++p_;
    return true;
  };
  integral = true;
  if (p_ != end_ && *p_ == '-') ++p_;
  if (p_ != end_ && *p_ == '0') {
    ++p_;
  } else if (!digits()) {
    fail();
    return false;
  }
  if (p_ != end_ && *p_ == '.') {
    integral = false;
    ++p_;
    if (!digits()) {
      fail();
      return false;
    }
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    integral = false;
    ++p_;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (!digits()) {
      fail();
      return false;
    }
  }
  text = {start, static_cast<std::size_t>(p_ - start)};
  return true;
}

void Reader::assign(std::string& out, const Text& text) {
  if (!text.escaped && text.ascii) {
    out.assign(text.inside);
    return;
  }
  out.clear();
  out.reserve(text.inside.size());
  appendText<Escapes::Decode>(out, text.inside);
}

bool Reader::enter() {
  if (depth_ >= kMaxDepth) {
    fail();
    return false;
  }
  const std::size_t level = static_cast<std::size_t>(depth_);
  const std::uint64_t bit = std::uint64_t{1} << (level % 64);
  std::uint64_t& word = isObject_[level / 64];
  const std::uint64_t around = level % 64 == 0 ? 0 : word & (bit - 1);
  word = around | (*p_ == '{' ? bit : 0);
  ++depth_;
  ++p_;
  return atValue();
}

bool Reader::innermostIsObject() const {
  const std::size_t level = static_cast<std::size_t>(depth_ - 1);
  return (isObject_[level / 64] >> (level % 64)) & 1;
}

bool Reader::colon() {
  skipSpace();
  if (p_ == end_ || *p_ != ':') {
    fail();
    return false;
  }
  ++p_;
  return atValue();
}

Reader::Opened Reader::open(char bracket) {
  if (p_ == end_) return Opened::Other;
  if (*p_ == 'n') return literal("null") ? Opened::Null : Opened::Other;
  if (*p_ != bracket || !enter()) return Opened::Other;
  if (*p_ == (bracket == '{' ? '}' : ']')) {
    ++p_;
    --depth_;
    return Opened::Empty;
  }
  return Opened::Elements;
}

bool Reader::memberKey(std::string_view& key) {
  Text text;
  if (*p_ != '"') {
    fail();
    return false;
  }
  if (!string(text)) return false;
  if (text.escaped) {
    keyScratch_.clear();
    appendText<Escapes::Decode>(keyScratch_, text.inside);
    key = keyScratch_;
  } else {
    // Bytes that are not UTF-8 cannot match a field name either way.
    key = text.inside;
  }
  return colon();
}

bool Reader::next(char close) {
  skipSpace();
  if (p_ != end_ && *p_ == ',') {
    ++p_;
    return atValue();
  }
  if (p_ != end_ && *p_ == close) {
    ++p_;
    --depth_;
    return false;
  }
  fail();
  return false;
}

void Reader::settle(const char* at) {
  if (!failed_ && p_ == at) skip();
}

template <Reader::Numbers kNumbers>
bool Reader::skipValue() {
  const int base = depth_;
  bool fit = true;
value:
  switch (*p_) {
    case '{':
    case '[': {
      const bool object = *p_ == '{';
      if (!enter()) return false;
      if (*p_ == (object ? '}' : ']')) {
        ++p_;
        --depth_;
        goto after;
      }
      if (object) goto member;
      goto value;
    }
    case '"': {
      Text text;
      if (!string(text)) return false;
      goto after;
    }
    case 't':
      if (!literal("true")) return false;
      goto after;
    case 'f':
      if (!literal("false")) return false;
      goto after;
    case 'n':
      if (!literal("null")) return false;
      goto after;
    default: {
      std::string_view text;
      bool integral;
      if (!number(text, integral)) return false;
      double d = 0;
      if (kNumbers == Numbers::Check && !parseDouble(text, d)) fit = false;
      goto after;
    }
  }

member : {
  Text text;
  if (*p_ != '"') {
    fail();
    return false;
  }
  if (!string(text) || !colon()) return false;
  goto value;
}

after:
  if (depth_ == base) return fit;
  skipSpace();
  if (p_ != end_ && *p_ == ',') {
    ++p_;
    if (!atValue()) return false;
    if (innermostIsObject()) goto member;
    goto value;
  }
  if (p_ != end_ && *p_ == (innermostIsObject() ? '}' : ']')) {
    ++p_;
    --depth_;
    goto after;
  }
  fail();
  return false;
}

void Reader::skip() { skipValue<Numbers::Pass>(); }

bool Reader::check() {
  if (p_ == end_) return false;
  return skipValue<Numbers::Check>();
}

bool Reader::read(std::string& out) {
  if (p_ == end_) return false;
  if (*p_ == 'n') return literal("null");
  if (*p_ != '"') return false;
  Text text;
  if (!string(text)) return false;
  assign(out, text);
  return true;
}

bool Reader::read(bool& out) {
  if (p_ == end_) return false;
  switch (*p_) {
    case 'n':
      return literal("null");
    case 't':
      if (!literal("true")) return false;
      out = true;
      return true;
    case 'f':
      if (!literal("false")) return false;
      out = false;
      return true;
    default:
      return false;
  }
}

bool Reader::read(std::int64_t& out) {
  if (p_ == end_) return false;
  if (*p_ == 'n') return literal("null");
  if (*p_ != '-' && !isDigit(*p_)) return false;
  std::string_view text;
  bool integral;
  if (!number(text, integral) || !integral) return false;
  std::int64_t n = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), n);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
  out = n;
  return true;
}

bool Reader::raw(std::string& out) {
  if (p_ == end_) return false;
  const char* start = p_;
  skip();
  if (failed_) return false;
  const std::string_view text(start, static_cast<std::size_t>(p_ - start));
  out.clear();
  out.reserve(text.size());
  appendText<Escapes::Keep>(out, text);
  return true;
}

// Builds the value with a stack of its own rather than recursion, so that
// nesting as deep as the limit cannot exhaust the call stack.
bool Reader::read(Value& out) {
  if (p_ == end_) return false;
  const int base = depth_;
  std::vector<OpenValue> open;  // one per level above base
  bool ok = true;
  Value* slot = &out;
value:
  switch (*p_) {
    case '{':
    case '[': {
      const bool object = *p_ == '{';
      if (!enter()) return false;
      if (object) {
        slot->v.emplace<Members>();
      } else {
        slot->v.emplace<Elements>();
      }
      if (*p_ == (object ? '}' : ']')) {
        ++p_;
        --depth_;
        goto after;
      }
      open.push_back(OpenValue{slot, {}});
      if (object) goto member;
      slot = &std::get<Elements>(slot->v).emplace_back();
      goto value;
    }
    case '"': {
      Text text;
      if (!string(text)) return false;
      assign(slot->v.emplace<std::string>(), text);
      goto after;
    }
    case 't':
      if (!literal("true")) return false;
      slot->v = true;
      goto after;
    case 'f':
      if (!literal("false")) return false;
      slot->v = false;
      goto after;
    case 'n':
      if (!literal("null")) return false;
      slot->v = std::monostate{};
      goto after;
    default: {
      std::string_view text;
      bool integral;
      if (!number(text, integral)) return false;
      double d = 0;
      if (parseDouble(text, d)) {
        slot->v = d;
      } else {
        slot->v = std::monostate{};
        ok = false;
      }
      goto after;
    }
  }

member : {
  Text text;
  if (*p_ != '"') {
    fail();
    return false;
  }
  if (!string(text)) return false;
  std::string name;
  assign(name, text);
  if (!colon()) return false;
  slot = &memberSlot(open.back(), std::move(name));
  goto value;
}

after:
  if (depth_ == base) return ok;
  skipSpace();
  if (p_ != end_ && *p_ == ',') {
    ++p_;
    if (!atValue()) return false;
    if (innermostIsObject()) goto member;
    slot = &std::get<Elements>(open.back().container->v).emplace_back();
    goto value;
  }
  if (p_ != end_ && *p_ == (innermostIsObject() ? '}' : ']')) {
    ++p_;
    --depth_;
    open.pop_back();
    goto after;
  }
  fail();
  return false;
}

Decoded Reader::run(std::string_view text, Root root, void* context) {
  Reader r(text);
  r.skipSpace();
  if (r.p_ == r.end_) return Decoded::Invalid;
  const char* at = r.p_;
  const bool ok = root(r, context);
  r.settle(at);
  r.skipSpace();
  if (r.failed_ || r.p_ != r.end_) return Decoded::Invalid;
  return ok ? Decoded::Ok : Decoded::WrongType;
}

bool parseValue(std::string_view text, Value& out) {
  Value value;
  const Decoded d = Reader::run(
      text, [](Reader& r, void* v) { return r.read(*static_cast<Value*>(v)); }, &value);
  if (d != Decoded::Ok) return false;
  out = std::move(value);
  return true;
}

}  // namespace json
