#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/json_relayout.h"
#include "core/json_value.h"

// Decoding JSON text into records in one pass over the text, following one
// set of rules everywhere: unknown keys are ignored, keys match field names
// without regard to ASCII letter case, null leaves a field as it was, and a
// value of the wrong type fails the decoding while every other field is
// still filled. Bytes that are not UTF-8 inside strings read as U+FFFD, as
// do \u escapes of lone surrogates.
namespace json {

enum class Decoded {
  Ok,         // every matched value had the right type
  WrongType,  // some value had the wrong type; the other fields are filled
  Invalid,    // not one well-formed JSON value; nothing was filled
};

template <typename T>
class Field;

// A cursor over the text being decoded, standing at the start of a value.
// Every read takes the whole value it stands at, or nothing when the value
// has the wrong type (callers that read nothing have the value skipped for
// them). A text that turns out not to be well formed stops every read; the
// decoding then reports Invalid whatever the reads returned.
class Reader {
 public:
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Fills `out` from a string; null leaves it; any other type fails.
  bool read(std::string& out);
  // Fills `out` from a boolean; null leaves it; any other type fails.
  bool read(bool& out);
  // Fills `out` from a number written as an integer (no fraction, no
  // exponent) within the signed 64-bit range; null leaves it; else fails.
  bool read(std::int64_t& out);
  // Fills `out` with the value of any type, numbers as doubles. A number
  // that a double cannot hold becomes null and fails the read, while the
  // rest is still filled; one too small for it reads as zero.
  bool read(Value& out);
  // Fills `out` with the value's text exactly as received, bytes that are
  // not UTF-8 inside its strings read as U+FFFD.
  bool raw(std::string& out);
  // True when the value is null; takes nothing.
  bool isNull() const { return p_ != end_ && *p_ == 'n'; }
  // True when the value is an object; takes nothing.
  bool isObject() const { return p_ != end_ && *p_ == '{'; }
  // Takes the value whole and keeps nothing: for checking a value without
  // the cost of building it. False exactly where read(Value&) would fail.
  bool check();

  // Fills `out` from an object through `fields`, one entry per key; null
  // leaves it; any other type fails. A repeated key is decoded again.
  template <typename T, std::size_t N>
  bool record(T& out, const Field<T> (&fields)[N]);

  // Calls `each(Reader&)` for every element of an array; null leaves the
  // target alone without a call; any other type fails. `each` returns false
  // when its element had the wrong type, which fails the array but not the
  // elements after it.
  template <typename Each>
  bool array(Each&& each);

 private:
  template <typename T, std::size_t N>
  friend Decoded decode(std::string_view text, T& out, const Field<T> (&fields)[N]);
  friend bool parseValue(std::string_view text, Value& out);

  // What stood where a container was expected.
  enum class Opened {
    Null,      // null, taken
    Other,     // a value of another type, left
    Empty,     // an empty container, taken
    Elements,  // a container with something in it, opened
  };
  // A callback handed the reader of a whole text.
  using Root = bool (*)(Reader&, void* context);

  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // Decodes `text` as one JSON value through `root`.
  static Decoded run(std::string_view text, Root root, void* context);

  // Opens the container that starts with `bracket`; see Opened.
  Opened open(char bracket);
  // Reads an object member's key and colon; false at a syntax error.
  bool memberKey(std::string_view& key);
  // After a value inside a container closed by `close`: true when another
  // member or element follows, false at the close or a syntax error.
  bool next(char close);
  // Skips the value at `at` when the read that started there took nothing.
  void settle(const char* at);
  // Takes one well-formed value, whatever its type.
  void skip();
  // How skipValue treats numbers.
  enum class Numbers {
    Pass,   // passed as they are written
    Check,  // read as doubles, as read(Value&) does
  };
  // Takes one well-formed value, whatever its type; false when it is not
  // well formed, or (with Numbers::Check) holds a number that a double
  // cannot hold.
  template <Numbers kNumbers>
  bool skipValue();
  // Marks the text as not well formed, which ends every read.
  void fail();
  // Passes JSON white space.
  void skipSpace();

  // A string literal that string() passed.
  struct Text {
    std::string_view inside;  // between the quotes, as written
    bool escaped = false;     // holds a backslash escape
    bool ascii = false;       // holds only ASCII bytes
  };
  // Passes a string literal; false (failed) when it is not well formed.
  bool string(Text& text);
  // Passes a number, which `integral` tells has no fraction or exponent.
  bool number(std::string_view& text, bool& integral);
  // Passes `word` (true, false or null); false (failed) when it differs.
  bool literal(std::string_view word);
  // `text` decoded into `out`.
  static void assign(std::string& out, const Text& text);
  // Passes the white space before a value; false (failed) at the end.
  bool atValue();
  // Passes the colon after a key and the white space around it.
  bool colon();
  // Passes the bracket of a new innermost container, within the limit,
  // and the white space after it; false (failed) past the limit or text.
  bool enter();
  // Whether the innermost container is an object.
  bool innermostIsObject() const;

  // Whether a key names a field, ignoring ASCII letter case.
  static bool sameKey(std::string_view key, std::string_view name) {
    if (key.size() != name.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
      const char a = key[i];
      const char b = name[i];
      if (a == b) continue;
      const char lower = static_cast<char>(a | 0x20);
      if (lower != (b | 0x20) || lower < 'a' || lower > 'z') return false;
    }
    return true;
  }

  const char* p_;
  const char* end_;
  int depth_ = 0;           // containers open around the cursor
  bool failed_ = false;     // the text is not well formed
  std::string keyScratch_;  // a key that had escapes, decoded
  // For each open container, whether it is an object, one bit per level.
  // Left uninitialized: entering a level writes its word, keeping only the
  // bits of the levels around it.
  std::uint64_t isObject_[(kMaxDepth + 63) / 64];
};

// How one JSON key fills a field of record T: a member pointer, read by the
// member's type, or a function for anything else. A record's keys make one
// table, as in
//   constexpr json::Field<Item> kItemFields[] = {{"id", &Item::id}, {"tags", decodeTags}};
template <typename T>
class Field {
 public:
  using Decoder = bool (*)(Reader&, T&);

  constexpr Field(std::string_view key, std::string T::*target) : key_(key), target_(target) {}
  constexpr Field(std::string_view key, bool T::*target) : key_(key), target_(target) {}
  constexpr Field(std::string_view key, std::int64_t T::*target) : key_(key), target_(target) {}
  constexpr Field(std::string_view key, Decoder decoder) : key_(key), target_(decoder) {}

  // The key, matched without regard to ASCII letter case.
  constexpr std::string_view key() const { return key_; }

  // Reads the value at `r` into its field of `record`; false at the wrong
  // type.
  bool decode(Reader& r, T& record) const {
    return std::visit(
        [&](auto target) {
          if constexpr (std::is_same_v<decltype(target), Decoder>) {
            return target(r, record);
          } else {
            return r.read(record.*target);
          }
        },
        target_);
  }

 private:
  std::string_view key_;
  std::variant<std::string T::*, bool T::*, std::int64_t T::*, Decoder> target_;
};

template <typename T, std::size_t N>
bool Reader::record(T& out, const Field<T> (&fields)[N]) {
  switch (open('{')) {
    case Opened::Null:
    case Opened::Empty:
      return true;
    case Opened::Other:
      return false;
    case Opened::Elements:
      break;
  }
  bool ok = true;
  do {
    std::string_view name;
    if (!memberKey(name)) return false;
    const char* at = p_;
    for (const Field<T>& f : fields) {
      if (sameKey(name, f.key())) {
        if (!f.decode(*this, out)) ok = false;
        break;
      }
    }
    settle(at);
  } while (next('}'));
  return ok;
}

template <typename Each>
bool Reader::array(Each&& each) {
  switch (open('[')) {
    case Opened::Null:
    case Opened::Empty:
      return true;
    case Opened::Other:
      return false;
    case Opened::Elements:
      break;
  }
  bool ok = true;
  do {
    const char* at = p_;
    if (!each(*this)) ok = false;
    settle(at);
  } while (next(']'));
  return ok;
}

// Decodes `text`, one JSON value with white space around it, as a record
// through `fields`. When it is not well formed `out` is left as it was.
template <typename T, std::size_t N>
Decoded decode(std::string_view text, T& out, const Field<T> (&fields)[N]) {
  struct Target {
    T record;
    const Field<T> (&fields)[N];
  } target{out, fields};
  const Decoded d = Reader::run(
      text,
      [](Reader& r, void* context) {
        Target& t = *static_cast<Target*>(context);
        return r.record(t.record, t.fields);
      },
      &target);
  if (d != Decoded::Invalid) out = std::move(target.record);
  return d;
}

// Decodes `text` as a generic value; false (and `out` untouched) unless Ok.
bool parseValue(std::string_view text, Value& out);

}  // namespace json
