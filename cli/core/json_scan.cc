#include "core/json_scan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "core/block_writer.h"
#include "core/json_indent_run.h"
#include "core/json_plain.h"
#include "core/json_relayout.h"
#include "core/json_tokens.h"
#include "core/swar.h"
#include "core/utf8.h"

namespace json {
namespace {

using swar::bytesBelow;
using swar::bytesEqual;

// Bytes of a string copied as written that need a look: its end, an
// escape, or a control byte, which a string may not hold.
inline bool needsCare(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

inline std::uint64_t careMask(std::uint64_t w) {
  return bytesEqual(w, '"') | bytesEqual(w, '\\') | bytesBelow(w, 0x20);
}

inline unsigned hexValue(char c) {
  if (isDigit(c)) return static_cast<unsigned>(c - '0');
  return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

// The code unit of the well-formed \uXXXX escape at `p`.
inline unsigned escapedUnit(const char* p) {
  return hexValue(p[2]) << 12 | hexValue(p[3]) << 8 | hexValue(p[4]) << 4 | hexValue(p[5]);
}

constexpr char kHexDigits[] = "0123456789abcdef";

// Short pieces are copied as one fixed-size block (the excess is written
// over by what follows), which is much cheaper than a call to memcpy with a
// variable length.
constexpr std::size_t kBlock = 32;

// Walks one JSON value without recursion. With kWrite it also writes the
// value in the new layout to a block writer; without, it only finds where
// the value ends. Writing assumes a value already found well formed: a
// malformed text stops the walk part way, with some of it written.
template <bool kWrite, Layout kLayout, StringEscapes kEscapes>
class Walker {
 public:
  Walker(const char* begin, const char* end, BlockWriter* out, int baseDepth)
      : p_(begin), end_(end), out_(out), base_(baseDepth) {
    if constexpr (kWrite) {
      o_ = out_->cursor();
      oend_ = out_->end();
    }
  }

  // The end of the value, or nullptr when the text is not well formed.
  const char* run() {
    const char* stop = walk();
    if constexpr (kWrite) out_->advance(o_);
    return stop;
  }

 private:
  const char* walk() {
    int depth = 0;
  value:
    if (p_ == end_) return nullptr;
    switch (*p_) {
      case '{':
      case '[': {
        const char open = *p_;
        const char close = open == '{' ? '}' : ']';
        if (depth >= kMaxDepth) return nullptr;
        ++p_;
        put(open);
        skipSpace();
        if (p_ == end_) return nullptr;
        if (*p_ == close) {
          ++p_;
          put(close);
          goto after_value;
        }
        isObject_[depth++] = open == '{';
        newline(depth);
        if (open == '{') goto member;
        goto value;
      }
      case '"':
        if (!string()) return nullptr;
        goto after_value;
      case 't':
        if (!literal("true", 4)) return nullptr;
        goto after_value;
      case 'f':
        if (!literal("false", 5)) return nullptr;
        goto after_value;
      case 'n':
        if (!literal("null", 4)) return nullptr;
        goto after_value;
      default:
        if (!number()) return nullptr;
        goto after_value;
    }

  member:
    if (p_ == end_ || *p_ != '"' || !string()) return nullptr;
    skipSpace();
    if (p_ == end_ || *p_ != ':') return nullptr;
    ++p_;
    if constexpr (kLayout == Layout::Indented) {
      write(": ");
    } else {
      put(':');
    }
    skipSpace();
    goto value;

  after_value:
    if (depth == 0) return p_;
    skipSpace();
    if (p_ == end_) return nullptr;
    if (*p_ == ',') {
      ++p_;
      put(',');
      newline(depth);
      skipSpace();
      if (isObject_[depth - 1]) goto member;
      goto value;
    }
    if (*p_ == (isObject_[depth - 1] ? '}' : ']')) {
      --depth;
      newline(depth);
      put(*p_);
      ++p_;
      goto after_value;
    }
    return nullptr;
  }

  void skipSpace() {
    while (p_ != end_ && isJsonSpace(*p_)) ++p_;
  }

  bool literal(const char* word, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    copy(p_, n);
    p_ += n;
    return true;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  bool number() {
    const char* s = p_;
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      skipDigits();
    } else {
      return false;
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !isDigit(*p_)) return false;
      skipDigits();
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !isDigit(*p_)) return false;
      skipDigits();
    }
    copy(s, static_cast<std::size_t>(p_ - s));
    return true;
  }

  void skipDigits() {
    while (p_ != end_ && isDigit(*p_)) ++p_;
  }

  // The first byte of a string from `p` on that needs a look, or the end:
  // as the writer's own strings are written (json_plain.h), or only the
  // quote, backslash and control bytes when the string is copied as it is.
  const char* nextCare(const char* p) const {
    if constexpr (kEscapes == StringEscapes::HtmlSafe) {
      return skipPlain(p, end_);
    } else {
      for (; end_ - p >= 8; p += 8) {
        if (const std::uint64_t m = careMask(swar::load(p))) return p + (__builtin_ctzll(m) >> 3);
      }
      while (p != end_ && !needsCare(static_cast<unsigned char>(*p))) ++p;
      return p;
    }
  }

  // From the opening quote to past the closing one; plain runs are found
  // many bytes at a time and copied in one piece.
  bool string() {
    const char* run = p_;
    ++p_;
    for (;;) {
      p_ = nextCare(p_);
      if (p_ == end_) return false;
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        copy(run, static_cast<std::size_t>(p_ - run));
        return true;
      }
      if (c == '\\') {
        const std::size_t n = escapeLength(p_, end_);
        if (n == 0) return false;
        if constexpr (kEscapes == StringEscapes::HtmlSafe) {
          if (n == 6) {
            if (const unsigned unit = escapedUnit(p_); unit >= 0xD800 && unit <= 0xDFFF) {
              surrogateEscape(unit, run);
              continue;
            }
          }
        }
        p_ += n;
        continue;
      }
      if (c < 0x20) return false;
      if constexpr (kEscapes == StringEscapes::HtmlSafe) {
        // Here, as at a lone surrogate's escape, the text changes: the run
        // so far goes out as it was, then the escape in place of the character.
        if (c >= 0x80) {
          const utf8::Rune r =
              utf8::decode(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), 0);
          if (r.valid && !isEscapedCharacter(r.code)) {
            p_ += r.size;
            continue;
          }
          copy(run, static_cast<std::size_t>(p_ - run));
          writeEscape(r.code);  // U+FFFD for a byte that is not UTF-8
          p_ += r.size;
          run = p_;
          continue;
        }
        copy(run, static_cast<std::size_t>(p_ - run));
        writeEscape(c);  // < > & or DEL
        ++p_;
        run = p_;
      }
    }
  }

  // At the escape of a surrogate (`unit`), with `run` the start of what is
  // not yet copied: a high surrogate followed by the escape of a low one is
  // one character and stays as written; any other goes out as \ufffd.
  void surrogateEscape(unsigned unit, const char*& run) {
    if (unit <= 0xDBFF && lowSurrogateFollows()) {
      p_ += 12;
      return;
    }
    copy(run, static_cast<std::size_t>(p_ - run));
    write("\\ufffd");
    p_ += 6;
    run = p_;
  }

  // True when the escape at p_ is followed by that of a low surrogate (the
  // text is well formed, so a \u after it has its four hex digits).
  bool lowSurrogateFollows() const {
    if (end_ - p_ < 12 || p_[6] != '\\' || p_[7] != 'u') return false;
    const unsigned low = escapedUnit(p_ + 6);
    return low >= 0xDC00 && low <= 0xDFFF;
  }

  // Writes \uXXXX for a character of the Basic Multilingual Plane.
  void writeEscape(char32_t c) {
    if constexpr (kWrite) {
      reserve(6);
      *o_++ = '\\';
      *o_++ = 'u';
      for (int shift = 12; shift >= 0; shift -= 4) *o_++ = kHexDigits[(c >> shift) & 0xF];
    }
  }

  // Output: a cursor into the writer's block, which is handed on when a
  // write would pass its end. Every request is at most the block's size.
  void reserve(std::size_t n) {
    if (static_cast<std::size_t>(oend_ - o_) >= n) return;
    out_->advance(o_);
    o_ = out_->room(n);
  }

  // Copies `n` bytes of the input starting at `s`.
  void copy(const char* s, std::size_t n) {
    if constexpr (kWrite) {
      if (n >= BlockWriter::kDirect) {
        out_->advance(o_);
        out_->append(std::string_view(s, n));
        o_ = out_->cursor();
        return;
      }
      reserve(n + kBlock);
      if (n <= kBlock && end_ - s >= static_cast<std::ptrdiff_t>(kBlock)) {
        std::memcpy(o_, s, kBlock);
      } else {
        std::memcpy(o_, s, n);
      }
      o_ += n;
    }
  }

  // Writes a short piece of fixed text.
  template <std::size_t N>
  void write(const char (&text)[N]) {
    if constexpr (kWrite) {
      reserve(N - 1);
      std::memcpy(o_, text, N - 1);
      o_ += N - 1;
    }
  }

  void put(char c) {
    if constexpr (kWrite) {
      reserve(1);
      *o_++ = c;
    }
  }

  void newline(int depth) {
    if constexpr (kWrite && kLayout == Layout::Indented) {
      std::size_t spaces = 2 * static_cast<std::size_t>(base_ + depth);
      if (spaces < kBlock) {
        reserve(kBlock);
        std::memcpy(o_, kNewlineAndSpaces.data(), kBlock);
        o_ += 1 + spaces;
        return;
      }
      put('\n');
      while (spaces > 0) {
        const std::size_t n = std::min(spaces, kIndentRun);
        reserve(n);
        std::memcpy(o_, kNewlineAndSpaces.data() + 1, n);
        o_ += n;
        spaces -= n;
      }
    }
  }

  const char* p_;
  const char* end_;
  BlockWriter* out_;
  int base_;
  char* o_ = nullptr;
  char* oend_ = nullptr;
  bool isObject_[kMaxDepth];
};

template <bool kWrite, Layout kLayout, StringEscapes kEscapes>
std::size_t walk(std::string_view text, BlockWriter* out, int baseDepth) {
  Walker<kWrite, kLayout, kEscapes> w(text.data(), text.data() + text.size(), out, baseDepth);
  const char* stop = w.run();
  return stop ? static_cast<std::size_t>(stop - text.data()) : 0;
}

}  // namespace

std::size_t valueLength(std::string_view text) {
  return walk<false, Layout::Compact, StringEscapes::AsWritten>(text, nullptr, 0);
}

bool isValid(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isJsonSpace(text[i])) ++i;
  const std::size_t n = valueLength(text.substr(i));
  if (n == 0) return false;
  for (i += n; i < text.size(); ++i) {
    if (!isJsonSpace(text[i])) return false;
  }
  return true;
}

void relayoutValue(std::string_view value, BlockWriter& out, const RelayoutStyle& style) {
  const bool html = style.escapes == StringEscapes::HtmlSafe;
  const bool indented = style.layout == Layout::Indented;
  if (indented && html) {
    walk<true, Layout::Indented, StringEscapes::HtmlSafe>(value, &out, style.depth);
  } else if (indented) {
    walk<true, Layout::Indented, StringEscapes::AsWritten>(value, &out, style.depth);
  } else if (html) {
    walk<true, Layout::Compact, StringEscapes::HtmlSafe>(value, &out, style.depth);
  } else {
    walk<true, Layout::Compact, StringEscapes::AsWritten>(value, &out, style.depth);
  }
}

}  // namespace json
