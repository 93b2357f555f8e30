#include "core/json_indent.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/json_relayout.h"

// Two passes over the text, both many bytes at a time. The first checks the
// whole text and keeps a structural index: one bit per byte, set where a
// token starts (a bracket, comma or colon outside strings, the opening quote
// of a string, the first byte of a number or literal). The second writes the
// new layout from the index alone: tokens are copied whole from one set bit
// to the next, and the bytes between need no look at all.
//
// The index is 1/8 of the text. Writing speculatively in the checking walk
// (dropping the output on the first fault) would need the whole output held
// until the end, as nothing may be written for a text that is not JSON: the
// output of an 8 MiB reply is 9 to 17 MiB, on top of the reply itself and a
// process of 10 MiB, past the 24 MiB that `vumo whoami` may take. The index
// costs 1 MiB there.
//
// Measured by json_indent_bench (CPU time, shared 2-core x86-64, medians of
// runs alternating with the token walker that came before: a validity walk
// then a writing walk, each byte by byte between strings):
//
//   see the table in README's benchmark section, filled in at the end
namespace json {
namespace {

using blocks::Classes;
using blocks::Scan;

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Bytes that may end a number or literal: white space, brackets, comma,
// colon and quote (the grammar then decides if they may stand there).
constexpr std::array<bool, 256> kEndsScalar = [] {
  std::array<bool, 256> t{};
  for (const unsigned char c : {' ', '\t', '\n', '\r', '{', '}', '[', ']', ',', ':', '"'}) t[c] = true;
  return t;
}();

// A prefix XOR: bit i of the result is the XOR of bits 0 to i.
inline std::uint64_t prefixXor(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// What may come next in the token stream.
enum class Expect : unsigned char {
  Value,
  ValueOrClose,  // just after [
  Key,           // after a comma in an object
  KeyOrClose,    // just after {
  Colon,
  CommaOrClose,  // after a value (at depth 0: nothing more)
};

// The first pass: checks that the text is exactly one JSON value with white
// space around it, and marks where each token starts.
template <Scan kScan>
class Indexer {
 public:
  explicit Indexer(std::string_view text)
      : text_(text), end_(text.data() + text.size()), isObject_(new bool[kMaxDepth]) {}

  // The index (one 64-bit word per 64 bytes of text), or empty when the
  // text is not one JSON value.
  std::vector<std::uint64_t> run() {
    std::vector<std::uint64_t> index((text_.size() + blocks::kSize - 1) / blocks::kSize);
    const std::size_t whole = text_.size() / blocks::kSize;
    for (std::size_t b = 0; b < whole; ++b) {
      if (!block(b, text_.data() + b * blocks::kSize, index[b])) return {};
    }
    if (whole < index.size()) {
      // The last piece, padded with spaces, which change nothing.
      char tail[blocks::kSize];
      std::memset(tail, ' ', sizeof tail);
      std::memcpy(tail, text_.data() + whole * blocks::kSize, text_.size() % blocks::kSize);
      if (!block(whole, tail, index[whole])) return {};
    }
    if (inString_ || depth_ != 0 || expect_ != Expect::CommaOrClose) return {};
    return index;
  }

 private:
  static Classes classify(const char* p) {
#if defined(__SSE2__)
    if constexpr (kScan == Scan::Fast) return blocks::sse2::classify(p);
#endif
    return blocks::portable::classify(p);
  }

  bool block(std::size_t b, const char* p, std::uint64_t& tokens) {
    const Classes c = classify(p);
    const std::size_t base = b * blocks::kSize;
    // The byte after each backslash that is not itself escaped is escaped;
    // backslashes are rare, so they are taken one by one, their escapes
    // checked on the way.
    std::uint64_t escaped = escapedCarry_;
    escapedCarry_ = 0;
    for (std::uint64_t pending = c.backslash & ~escaped; pending != 0;) {
      const unsigned i = static_cast<unsigned>(__builtin_ctzll(pending));
      if (!escape(base + i)) return false;
      if (i == 63) {
        escapedCarry_ = 1;
      } else {
        escaped |= std::uint64_t{1} << (i + 1);
      }
      pending &= ~(std::uint64_t{3} << i);
    }
    const std::uint64_t quotes = c.quote & ~escaped;
    // Inside a string: from its opening quote up to, not including, its
    // closing one.
    const std::uint64_t inside = prefixXor(quotes) ^ (inString_ ? ~std::uint64_t{0} : 0);
    inString_ = inside >> 63;
    if (c.control & inside) return false;
    const std::uint64_t outside = ~inside;
    const std::uint64_t other = outside & ~(c.op | c.space | c.quote);
    const std::uint64_t scalarStarts = other & ~(other << 1 | otherCarry_);
    otherCarry_ = other >> 63;
    tokens = (c.op & outside) | (quotes & inside) | scalarStarts;
    for (std::uint64_t t = tokens; t != 0; t &= t - 1) {
      if (!token(base + static_cast<unsigned>(__builtin_ctzll(t)))) return false;
    }
    return true;
  }

  // The escape whose backslash is at text[at].
  bool escape(std::size_t at) const {
    if (text_.size() - at < 2) return false;
    switch (text_[at + 1]) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        return true;
      case 'u':
        return text_.size() - at >= 6 && isHex(text_[at + 2]) && isHex(text_[at + 3]) &&
               isHex(text_[at + 4]) && isHex(text_[at + 5]);
      default:
        return false;
    }
  }

  // One token in the grammar of JSON.
  bool token(std::size_t at) {
    const char c = text_[at];
    switch (c) {
      case '{':
      case '[':
        if (!expectsValue() || depth_ >= kMaxDepth) return false;
        isObject_[depth_++] = c == '{';
        expect_ = c == '{' ? Expect::KeyOrClose : Expect::ValueOrClose;
        return true;
      case '}':
      case ']': {
        const bool object = c == '}';
        const bool mayClose = expect_ == Expect::CommaOrClose ||
                              expect_ == (object ? Expect::KeyOrClose : Expect::ValueOrClose);
        if (!mayClose || depth_ == 0 || isObject_[depth_ - 1] != object) return false;
        --depth_;
        expect_ = Expect::CommaOrClose;
        return true;
      }
      case ',':
        if (expect_ != Expect::CommaOrClose || depth_ == 0) return false;
        expect_ = isObject_[depth_ - 1] ? Expect::Key : Expect::Value;
        return true;
      case ':':
        if (expect_ != Expect::Colon) return false;
        expect_ = Expect::Value;
        return true;
      case '"':
        if (expect_ == Expect::Key || expect_ == Expect::KeyOrClose) {
          expect_ = Expect::Colon;
          return true;
        }
        if (!expectsValue()) return false;
        expect_ = Expect::CommaOrClose;
        return true;
      default:
        if (!expectsValue() || !scalar(text_.data() + at)) return false;
        expect_ = Expect::CommaOrClose;
        return true;
    }
  }

  bool expectsValue() const { return expect_ == Expect::Value || expect_ == Expect::ValueOrClose; }

  // A number or literal starting at p, ending where the run of such bytes
  // ends.
  bool scalar(const char* p) const {
    switch (*p) {
      case 't':
        return word(p, "true", 4);
      case 'f':
        return word(p, "false", 5);
      case 'n':
        return word(p, "null", 4);
      default:
        return number(p);
    }
  }

  bool word(const char* p, const char* w, std::size_t n) const {
    return static_cast<std::size_t>(end_ - p) >= n && std::memcmp(p, w, n) == 0 && ends(p + n);
  }

  bool ends(const char* p) const {
    return p == end_ || kEndsScalar[static_cast<unsigned char>(*p)];
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  bool number(const char* p) const {
    if (*p == '-') ++p;
    if (p == end_) return false;
    if (*p == '0') {
      ++p;
    } else if (*p >= '1' && *p <= '9') {
      p = digits(p);
    } else {
      return false;
    }
    if (p != end_ && *p == '.') {
      ++p;
      if (p == end_ || !isDigit(*p)) return false;
      p = digits(p);
    }
    if (p != end_ && (*p == 'e' || *p == 'E')) {
      ++p;
      if (p != end_ && (*p == '+' || *p == '-')) ++p;
      if (p == end_ || !isDigit(*p)) return false;
      p = digits(p);
    }
    return ends(p);
  }

  const char* digits(const char* p) const {
    while (p != end_ && isDigit(*p)) ++p;
    return p;
  }

  std::string_view text_;
  const char* end_;
  std::unique_ptr<bool[]> isObject_;
  int depth_ = 0;
  Expect expect_ = Expect::Value;
  bool inString_ = false;
  std::uint64_t escapedCarry_ = 0;
  std::uint64_t otherCarry_ = 0;
};

// A line end followed by enough indentation for most documents, so that a
// new line costs one copy.
constexpr std::size_t kIndentRun = 256;
constexpr std::array<char, 1 + kIndentRun> kNewlineAndSpaces = [] {
  std::array<char, 1 + kIndentRun> r{};
  r.fill(' ');
  r[0] = '\n';
  return r;
}();

// Short pieces are copied as one fixed-size block (the excess is written
// over by what follows), which is much cheaper than a call to memcpy with a
// variable length.
constexpr std::size_t kPiece = 32;

// The second pass: the value, known well formed, in the new layout from
// its index.
class IndentWriter {
 public:
  IndentWriter(std::string_view value, const std::vector<std::uint64_t>& index, BlockWriter& out)
      : text_(value), index_(index), out_(out), o_(out.cursor()), oend_(out.end()) {}

  void run() {
    const std::size_t limit = text_.size();
    int depth = 0;
    std::size_t at = next();
    while (at < limit) {
      std::size_t after = next();
      const char c = text_[at];
      switch (c) {
        case '{':
        case '[':
          if (after < limit && text_[after] == c + 2) {  // } and ] follow { and [ by two
            reserve(2);
            o_[0] = c;
            o_[1] = static_cast<char>(c + 2);
            o_ += 2;
            after = next();
            break;
          }
          put(c);
          newline(++depth);
          break;
        case '}':
        case ']':
          newline(--depth);
          put(c);
          break;
        case ',':
          put(',');
          newline(depth);
          break;
        case ':':
          reserve(2);
          o_[0] = ':';
          o_[1] = ' ';
          o_ += 2;
          break;
        default: {
          std::size_t stop = after;
          while (isJsonSpace(text_[stop - 1])) --stop;
          copy(at, stop - at);
        }
      }
      at = after;
    }
    out_.advance(o_);
  }

 private:
  // Where the next token starts, or the end of the value.
  std::size_t next() {
    while (bits_ == 0) {
      if (++word_ >= index_.size()) return text_.size();
      bits_ = index_[word_];
    }
    const std::size_t at = word_ * blocks::kSize + static_cast<unsigned>(__builtin_ctzll(bits_));
    bits_ &= bits_ - 1;
    return at;
  }

  // A cursor into the writer's block, handed on when a write would pass
  // its end. Every request is at most the block's size.
  void reserve(std::size_t n) {
    if (static_cast<std::size_t>(oend_ - o_) >= n) return;
    out_.advance(o_);
    o_ = out_.room(n);
    oend_ = out_.end();
  }

  void copy(std::size_t at, std::size_t n) {
    const char* s = text_.data() + at;
    if (n >= BlockWriter::kDirect) {
      out_.advance(o_);
      out_.append(std::string_view(s, n));
      o_ = out_.cursor();
      return;
    }
    reserve(n + kPiece);
    if (n <= kPiece && text_.size() - at >= kPiece) {
      std::memcpy(o_, s, kPiece);
    } else {
      std::memcpy(o_, s, n);
    }
    o_ += n;
  }

  void put(char c) {
    reserve(1);
    *o_++ = c;
  }

  void newline(int depth) {
    std::size_t spaces = 2 * static_cast<std::size_t>(depth);
    if (spaces < kPiece) {
      reserve(kPiece);
      std::memcpy(o_, kNewlineAndSpaces.data(), kPiece);
      o_ += 1 + spaces;
      return;
    }
    put('\n');
    while (spaces > 0) {
      const std::size_t n = spaces < kIndentRun ? spaces : kIndentRun;
      reserve(n);
      std::memcpy(o_, kNewlineAndSpaces.data() + 1, n);
      o_ += n;
      spaces -= n;
    }
  }

  std::string_view text_;
  const std::vector<std::uint64_t>& index_;
  BlockWriter& out_;
  char* o_;
  char* oend_;
  std::size_t word_ = 0;
  std::uint64_t bits_ = index_.empty() ? 0 : index_[0];
};

template <Scan kScan>
void indentWith(std::string_view text, BlockWriter& out) {
  const std::vector<std::uint64_t> index = Indexer<kScan>(text).run();
  if (index.empty()) {
    out.append(text);
    return;
  }
  std::size_t end = text.size();
  while (isJsonSpace(text[end - 1])) --end;
  IndentWriter(text.substr(0, end), index, out).run();
  out.append(text.substr(end));
}

}  // namespace

void indent(std::string_view text, BlockWriter& out, Scan scan) {
  if (scan == Scan::Portable) {
    indentWith<Scan::Portable>(text, out);
  } else {
    indentWith<Scan::Fast>(text, out);
  }
}

void indent(std::string_view text, BlockWriter& out) { indent(text, out, Scan::Fast); }

std::string indent(std::string_view text) {
  std::string shown;
  shown.reserve(2 * text.size());  // indenting a compact text about doubles it
  BlockWriter out([&](std::string_view block) { shown.append(block); });
  indent(text, out);
  out.flush();
  return shown;
}

}  // namespace json
