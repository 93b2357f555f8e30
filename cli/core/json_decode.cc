#include "core/json_decode.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <vector>

#include "core/json_relayout.h"
#include "core/json_scan.h"
#include "core/utf8.h"

namespace json {

namespace od = simdjson::ondemand;

class Field {
 public:
  explicit Field(od::value v) : value_(v) {}
  od::value& value() { return value_; }

 private:
  od::value value_;
};

namespace {

// Every text reaching simdjson has passed isValid, so the only errors left
// are the ones this decoder checks for itself (types, ranges) and invalid
// UTF-8, which simdjson refuses before any callback runs.

bool typeOf(Field& f, od::json_type& t) { return f.value().type().get(t) == simdjson::SUCCESS; }

std::string_view trimEnd(std::string_view s) {
  while (!s.empty() && isJsonSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The token's text without the white space simdjson keeps after it.
std::string_view token(Field& f) { return trimEnd(f.value().raw_json_token()); }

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

// Decodes the inside of a well-formed string literal. A \u escape of a lone
// surrogate becomes U+FFFD, as a pair that does not combine does.
void unescape(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const std::size_t slash = in.find('\\', i);
    if (slash == std::string_view::npos) {
      out.append(in, i);
      return;
    }
    out.append(in, i, slash - i);
    const char e = in[slash + 1];
    i = slash + 2;
    switch (e) {
      case 'b':
        out += '\b';
        continue;
      case 'f':
        out += '\f';
        continue;
      case 'n':
        out += '\n';
        continue;
      case 'r':
        out += '\r';
        continue;
      case 't':
        out += '\t';
        continue;
      case 'u':
        break;
      default:  // " \ /
        out += e;
        continue;
    }
    char32_t c = hex4(in, i);
    i += 4;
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
  }
}

// The text of a string token: the part between its quotes, unescaped.
void stringText(std::string_view literal, std::string& out) {
  unescape(literal.substr(1, literal.size() - 2), out);
}

// An object key as text; `scratch` holds it when it had escapes.
std::string_view keyText(const od::raw_json_string& key, std::string& scratch) {
  const char* start = reinterpret_cast<const char*>(key.raw());
  const char* p = start;
  bool escaped = false;
  while (*p != '"') {
    if (*p == '\\') {
      escaped = true;
      ++p;
    }
    ++p;
  }
  const std::string_view inside(start, static_cast<std::size_t>(p - start));
  if (!escaped) return inside;
  unescape(inside, scratch);
  return scratch;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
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

// Builds a generic Value from well-formed JSON text with a stack of its own
// rather than recursion, so that nesting as deep as the scanner allows
// cannot exhaust the call stack.
class ValueBuilder {
 public:
  explicit ValueBuilder(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // False when a number is out of range; that value is null and the rest
  // is still built.
  bool build(Value& out) {
    Value* slot = &out;
  value:
    skipSpace();
    switch (*p_) {
      case '{':
      case '[': {
        const bool object = *p_ == '{';
        ++p_;
        if (object) {
          slot->v = Members{};
        } else {
          slot->v = Elements{};
        }
        skipSpace();
        if (*p_ == '}' || *p_ == ']') {
          ++p_;
          goto after_value;
        }
        open_.push_back(Open{slot, object, {}});
        if (object) goto member;
        slot = &std::get<Elements>(slot->v).emplace_back();
        goto value;
      }
      case '"': {
        std::string s;
        stringText(stringToken(), s);
        slot->v = std::move(s);
        goto after_value;
      }
      case 't':
        slot->v = true;
        p_ += 4;
        goto after_value;
      case 'f':
        slot->v = false;
        p_ += 5;
        goto after_value;
      case 'n':
        slot->v = std::monostate{};
        p_ += 4;
        goto after_value;
      default: {
        double d = 0;
        if (parseDouble(numberToken(), d)) {
          slot->v = d;
        } else {
          slot->v = std::monostate{};
          ok_ = false;
        }
        goto after_value;
      }
    }

  member:
    skipSpace();
    {
      std::string key;
      stringText(stringToken(), key);
      skipSpace();
      ++p_;  // the colon
      slot = &memberSlot(open_.back(), std::move(key));
    }
    goto value;

  after_value:
    if (open_.empty()) return ok_;
    skipSpace();
    if (*p_++ == ',') {
      Open& top = open_.back();
      if (top.object) goto member;
      slot = &std::get<Elements>(top.container->v).emplace_back();
      goto value;
    }
    open_.pop_back();
    goto after_value;
  }

 private:
  // Small objects look repeated keys up by a walk over the members; large
  // ones through an index, so that a wide object stays linear.
  static constexpr std::size_t kIndexFrom = 16;

  struct Open {
    Value* container;
    bool object;
    std::unordered_map<std::string, std::size_t> index;
  };

  // The place of `key` in the innermost object: a repeated key keeps its
  // first position, and its old value is replaced.
  Value& memberSlot(Open& top, std::string key) {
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

  void skipSpace() {
    while (p_ != end_ && isJsonSpace(*p_)) ++p_;
  }

  std::string_view stringToken() {
    const char* start = p_++;
    while (*p_ != '"') p_ += *p_ == '\\' ? 2 : 1;
    ++p_;
    return {start, static_cast<std::size_t>(p_ - start)};
  }

  std::string_view numberToken() {
    const char* start = p_;
    while (p_ != end_ && std::string_view("+-.0123456789eE").find(*p_) != std::string_view::npos) {
      ++p_;
    }
    return {start, static_cast<std::size_t>(p_ - start)};
  }

  const char* p_;
  const char* end_;
  std::vector<Open> open_;
  bool ok_ = true;
};

// The exact text of a value: simdjson keeps the white space that follows a
// token, which is not part of it.
bool rawText(Field& f, od::json_type t, std::string_view& text) {
  if (t == od::json_type::object) {
    od::object object;
    if (f.value().get_object().get(object) || object.raw_json().get(text)) return false;
  } else if (t == od::json_type::array) {
    od::array array;
    if (f.value().get_array().get(array) || array.raw_json().get(text)) return false;
  } else {
    text = f.value().raw_json_token();
  }
  text = trimEnd(text);
  return true;
}

}  // namespace

bool isNull(Field& f) {
  od::json_type t;
  return typeOf(f, t) && t == od::json_type::null;
}

bool decodeString(Field& f, std::string& out) {
  od::json_type t;
  if (!typeOf(f, t)) return false;
  if (t == od::json_type::null) return true;
  if (t != od::json_type::string) return false;
  stringText(token(f), out);
  return true;
}

bool decodeBool(Field& f, bool& out) {
  od::json_type t;
  if (!typeOf(f, t)) return false;
  if (t == od::json_type::null) return true;
  if (t != od::json_type::boolean) return false;
  out = token(f) == "true";
  return true;
}

bool decodeInt64(Field& f, std::int64_t& out) {
  od::json_type t;
  if (!typeOf(f, t)) return false;
  if (t == od::json_type::null) return true;
  if (t != od::json_type::number) return false;
  const std::string_view number = token(f);
  if (number.find_first_of(".eE") != std::string_view::npos) return false;
  std::int64_t n = 0;
  const auto res = std::from_chars(number.data(), number.data() + number.size(), n);
  if (res.ec != std::errc() || res.ptr != number.data() + number.size()) return false;
  out = n;
  return true;
}

bool decodeValue(Field& f, Value& out) {
  od::json_type t;
  std::string_view text;
  if (!typeOf(f, t) || !rawText(f, t, text)) return false;
  return ValueBuilder(text).build(out);
}

bool decodeRaw(Field& f, std::string& out) {
  od::json_type t;
  std::string_view text;
  if (!typeOf(f, t) || !rawText(f, t, text)) return false;
  out.assign(text);
  return true;
}

bool decodeArray(Field& f, const std::function<bool(Field&)>& each) {
  od::json_type t;
  if (!typeOf(f, t)) return false;
  if (t == od::json_type::null) return true;
  if (t != od::json_type::array) return false;
  od::array array;
  if (f.value().get_array().get(array)) return false;
  bool ok = true;
  for (auto element : array) {
    od::value v;
    if (element.get(v)) return false;
    Field child(v);
    if (!each(child)) ok = false;
  }
  return ok;
}

bool decodeObject(Field& f, std::initializer_list<std::string_view> names,
                  const std::function<bool(std::size_t, Field&)>& set) {
  od::json_type t;
  if (!typeOf(f, t)) return false;
  if (t == od::json_type::null) return true;
  if (t != od::json_type::object) return false;
  od::object object;
  if (f.value().get_object().get(object)) return false;
  bool ok = true;
  std::string scratch;
  for (auto member : object) {
    od::field field;
    if (std::move(member).get(field)) return false;
    const std::string_view key = keyText(field.key(), scratch);
    std::size_t i = 0;
    for (const std::string_view name : names) {
      if (equalsIgnoringCase(key, name)) {
        Field child(field.value());
        if (!set(i, child)) ok = false;
        break;
      }
      ++i;
    }
  }
  return ok;
}

namespace {

// Appends `text` with each byte that is not part of valid UTF-8 replaced by
// U+FFFD. Valid JSON holds such bytes only inside strings, so damaged text
// decodes as it would anywhere else instead of failing the whole value.
void appendValidUtf8(std::string& out, std::string_view text) {
  if (simdjson::validate_utf8(text.data(), text.size())) {
    out += text;
    return;
  }
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Rune r = utf8::decode(text, i);
    if (r.valid) {
      out.append(text.substr(i, r.size));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += r.size;
  }
}

// The reusable state of one decoding: a parser keeps its buffers between
// documents, which matters to a chat stream decoding one event per line.
struct Decoding {
  std::string buffer;
  od::parser parser;
};

Decoded decodeWith(Decoding& d, std::string_view text, const std::function<bool(Field&)>& root) {
  if (!isValid(text)) return Decoded::Invalid;
  // Wrapped in an array so that the root is an ordinary value whatever its
  // type (simdjson treats a scalar document apart), with the padding that
  // simdjson reads past the end.
  std::string& buffer = d.buffer;
  buffer.clear();
  buffer.reserve(text.size() + 2 + simdjson::SIMDJSON_PADDING);
  buffer += '[';
  appendValidUtf8(buffer, text);
  buffer += ']';
  const std::size_t length = buffer.size();
  buffer.resize(length + simdjson::SIMDJSON_PADDING);

  if (d.parser.capacity() < length && d.parser.allocate(length, kMaxDepth + 1)) {
    return Decoded::Invalid;
  }
  od::document document;
  if (d.parser.iterate(buffer.data(), length, buffer.size()).get(document)) {
    return Decoded::Invalid;
  }
  od::array wrapper;
  if (document.get_array().get(wrapper)) return Decoded::Invalid;
  for (auto element : wrapper) {
    od::value v;
    if (element.get(v)) return Decoded::Invalid;
    Field f(v);
    return root(f) ? Decoded::Ok : Decoded::WrongType;
  }
  return Decoded::Invalid;
}

}  // namespace

Decoded decode(std::string_view text, const std::function<bool(Field&)>& root) {
  // One program thread; a decode started from inside another's callback
  // gets state of its own.
  static Decoding shared;
  static bool busy = false;
  if (busy) {
    Decoding own;
    return decodeWith(own, text, root);
  }
  busy = true;
  const Decoded result = decodeWith(shared, text, root);
  busy = false;
  return result;
}

bool parseValue(std::string_view text, Value& out) {
  Value value;
  if (decode(text, [&](Field& f) { return decodeValue(f, value); }) != Decoded::Ok) return false;
  out = std::move(value);
  return true;
}

}  // namespace json
