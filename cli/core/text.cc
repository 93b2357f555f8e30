/*
 * Implements the shared text forms on top of utf8::decode, so damaged bytes are taken one at a
 * time everywhere. quote looks up each decoded character in a sorted table of unprintable ranges
 * and escapes the ones it finds there. formatValue walks a JSON value with an explicit stack of
 * pending values and text. It prints numbers through formatNumber, which turns std::to_chars'
 * shortest scientific form into plain decimals when the exponent allows.
 */
#include "core/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "core/utf8.h"

namespace text {
namespace {

// Takes a decoded code point, not a byte; U+2000..U+200A fall to the default range. trim calls it
// only for valid characters.
bool isSpace(char32_t c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

struct Range {
  char32_t first;
  char32_t last;
};

// Characters that %q escapes although they are valid: controls, format
// characters, separators other than the ASCII space, surrogates, private
// use and non-characters. Sorted; everything outside counts as printable.
constexpr Range kUnprintable[] = {
    {0x0000, 0x001F},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},    {0x0600, 0x0605},
    {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},    {0x0890, 0x0891},
    {0x08E2, 0x08E2},   {0x1680, 0x1680},   {0x180E, 0x180E},    {0x2000, 0x200F},
    {0x2028, 0x202F},   {0x205F, 0x206F},   {0x3000, 0x3000},    {0xD800, 0xF8FF},
    {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},    {0xFFFE, 0xFFFF},
    {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},  {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE007F}, {0xF0000, 0x10FFFF},
};

// The mask catches U+FFFE and U+FFFF of every plane (0x1FFFF & 0xFFFE == 0xFFFE). upper_bound
// finds the first range starting above c, so only the range before it can hold c: U+00AD falls in
// {0x00AD, 0x00AD}, while 'A' lies past {0x0000, 0x001F}.
bool isPrintable(char32_t c) {
  // Every plane ends in two non-characters.
  if ((c & 0xFFFE) == 0xFFFE) return false;
  const auto* it = std::upper_bound(std::begin(kUnprintable), std::end(kUnprintable), c,
                                    [](char32_t v, const Range& r) { return v < r.first; });
  return it == std::begin(kUnprintable) || c > std::prev(it)->last;
}

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, std::uint32_t v, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

void appendEscaped(std::string& out, char32_t c) {
  switch (c) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (c < 0x20 || c == 0x7F) {
    out += "\\x";
    appendHex(out, c, 2);
  } else if (c < 0x10000) {
    out += "\\u";
    appendHex(out, c, 4);
  } else {
    out += "\\U";
    appendHex(out, c, 8);
  }
}

// Writes the %v form with a stack of pending pieces instead of recursion, so
// that deeply nested values cannot exhaust the call stack.
class ValuePrinter {
 public:
  explicit ValuePrinter(std::string& out) : out_(out) {}

  // Pieces are pushed in reverse, so popping gives reading order. The piece is copied before
  // pop_back because printOne pushes more pieces.
  void print(const json::Value* root) {
    pending_.push_back(Piece{root, {}});
    while (!pending_.empty()) {
      const Piece piece = pending_.back();
      pending_.pop_back();
      if (piece.value) {
        printOne(*piece.value);
      } else {
        out_ += piece.text;
      }
    }
  }

 private:
  // Either a value still to print or a piece of text.
  struct Piece {
    const json::Value* value;
    std::string_view text;
  };

  void printOne(const json::Value& v) {
    if (v.isNull()) {
      out_ += "<nil>";
    } else if (const bool* b = v.boolean()) {
      out_ += *b ? "true" : "false";
    } else if (const double* d = v.number()) {
      out_ += formatNumber(*d);
    } else if (const std::string* s = v.string()) {
      out_ += *s;
    } else if (const json::Elements* elements = v.array()) {
      out_ += '[';
      pushText("]");
      // Counts down from the last element. For [a,b] the stack gets "]", b, " ", a and pops a, "
      // ", b, "]": the space pushed after element i pops just before it.
      for (std::size_t i = elements->size(); i-- > 0;) {
        pending_.push_back(Piece{&(*elements)[i], {}});
        if (i > 0) pushText(" ");
      }
    } else if (const json::Members* members = v.object()) {
      // Keys sorted as string_views compare by unsigned bytes, so "~" (0x7E) comes before "é"
      // (0xC3...).
      std::vector<const json::Members::value_type*> sorted;
      sorted.reserve(members->size());
      for (const auto& m : *members) sorted.push_back(&m);
      std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
        return std::string_view(a->first) < std::string_view(b->first);
      });
      out_ += "map[";
      pushText("]");
      // Each member pushes value, ":", key and a separator, which pop as " key:value". The key
      // views point into the value itself, so the value must outlive print.
      for (std::size_t i = sorted.size(); i-- > 0;) {
        pending_.push_back(Piece{&sorted[i]->second, {}});
        pushText(":");
        pushText(sorted[i]->first);
        if (i > 0) pushText(" ");
      }
    }
  }

  void pushText(std::string_view text) { pending_.push_back(Piece{nullptr, text}); }

  std::string& out_;
  std::vector<Piece> pending_;
};

}  // namespace

std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    const utf8::Rune r = utf8::decode(s, 0);
    // An invalid sequence stops trimming too, so white space behind a cut character at either end
    // stays.
    if (!r.valid || !isSpace(r.code)) break;
    s.remove_prefix(r.size);
  }
  while (!s.empty()) {
    const utf8::Rune r = utf8::decodeLast(s, s.size());
    if (!r.valid || !isSpace(r.code)) break;
    s.remove_suffix(r.size);
  }
  return s;
}

std::size_t runeCount(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    // ASCII bytes skip decoding; an invalid byte gives a size of 1, so "\xe0\xa4" counts as 2.
    i += static_cast<unsigned char>(s[i]) < 0x80 ? 1 : utf8::decode(s, i).size;
  }
  return n;
}

std::string padRight(std::string_view s, std::size_t width) {
  std::string out(s);
  // "Küche" is 6 bytes but 5 characters, so width 6 adds one space; a longer s stays whole.
  const std::size_t n = runeCount(s);
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string formatNumber(double d) {
  // Decoding never yields these, but the contract covers every double.
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  // The shortest digits that read back as `d`, as d.ddde±XX.
  char sci[32];
  const auto res = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  const std::string_view form(sci, static_cast<std::size_t>(res.ptr - sci));
  const std::size_t e = form.find('e');
  // to_chars writes a sign and at least two exponent digits, as in "1.5e+07"; the digits are
  // parsed without the sign and negated after.
  const std::size_t digitsAt = e + 2;  // past "e+" or "e-"
  int exponent = 0;
  std::from_chars(form.data() + digitsAt, form.data() + form.size(), exponent);
  if (form[e + 1] == '-') exponent = -exponent;
  // 999999 ("9.99999e+05", exponent 5) is written out; 1000000 ("1e+06") is returned as is.
  if (exponent < -4 || exponent >= 6) return std::string(form);

  std::string_view mantissa = form.substr(0, e);
  std::string out;
  // -0.0 gives "-0e+00": the sign goes out first, leaving the digits "0", so the result is "-0".
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  // 0.000123 is "1.23e-04": "0." then 3 zeros then "123".
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  // Digits before the point number exponent + 1. 123456.5 ("1.234565e+05") splits as 6 + 1 into
  // "123456.5"; 100 ("1e+02") pads "1" to "100".
  const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= whole) {
    out += digits;
    out.append(whole - digits.size(), '0');
  } else {
    out.append(digits, 0, whole);
    out += '.';
    out.append(digits, whole);
  }
  return out;
}

std::string formatValue(const json::Value* v) {
  if (!v) return "<nil>";
  std::string out;
  ValuePrinter(out).print(v);
  return out;
}

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const utf8::Rune r = utf8::decode(s, i);
    // An invalid sequence has size 1, so each bad byte becomes its own \xNN and decoding resumes
    // at the next byte.
    if (!r.valid) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[i]), 2);
    } else if (r.code == '"' || r.code == '\\') {
      out += '\\';
      out += static_cast<char>(r.code);
    } else if (isPrintable(r.code)) {
      out.append(s, i, r.size);
    } else {
      appendEscaped(out, r.code);
    }
    i += r.size;
  }
  out += '"';
  return out;
}

}  // namespace text
