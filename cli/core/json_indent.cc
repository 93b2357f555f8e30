#include "core/json_indent.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/json_indent_run.h"
#include "core/json_relayout.h"

// Two passes over the text, both many bytes at a time. The first checks the
// whole text 64 bytes at a time (SSE2 or 64-bit words) and keeps a
// structural index: one bit per byte, set at each bracket, comma and colon
// outside strings. Inside that pass the grammar runs by table over every
// token (punctuation, the opening quote of a string, the first byte of a
// number or literal), numbers and literals are checked apart, escapes at
// each backslash, and a block inside one string is passed once its quotes,
// backslashes and control bytes are found. The second pass writes the new
// layout from the index alone: between two pieces of punctuation lies at
// most one token, copied whole, and the bytes between are never looked at.
// Bytes inside strings are copied as received, UTF-8 or not, as before:
// checking them would print a reply with one bad byte unindented.
//
// Chosen by measurement against writing in the checking walk: nothing may
// be written for a text that is not JSON, so a one-walk rewrite must hold
// its whole output until the end, 9 to 17 MiB for an 8 MiB reply, on top of
// the reply and a process of 10 MiB: `vumo whoami` would pass the 24 MiB it
// may take (it peaks at 21.7 MiB with this index, 1 MiB for 8 MiB of text).
//
// Measured by json_indent_bench against the token walker that came before
// (a walk that finds where the value ends, then one that writes it, byte by
// byte between strings): instructions per re-indent under callgrind, which
// hold from run to run, and CPU time, medians of five runs interleaved at
// random on a shared 2-core x86-64 virtual machine (single runs vary by
// 30 %):
//
//                                       before          this
//   8 MiB devices reply (small objects)  283 M, 38.9 ms  187 M, 23.0 ms
//   8 MiB of notes (3 kB strings)         74 M,  8.2 ms   34 M,  4.0 ms
//   1 MiB nested 64 deep                  67 M, 10.9 ms   59 M,  8.9 ms
//   the devices reply already indented   446 M, 64.2 ms  317 M, 42.7 ms
//
// The portable scan costs 284 M, 34.9 ms on the devices reply. Text of that
// shape has a token every four bytes; each costs about 22 instructions in
// the grammar, each piece of punctuation about 70 in the writer, and the
// classifying about 3 per byte: that is where the time now goes.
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
  for (const unsigned char c : {' ', '\t', '\n', '\r', '{', '}', '[', ']', ',', ':', '"'})
    t[c] = true;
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

// Tokens by their first byte.
enum Class : unsigned char {
  Scalar,
  OpenObject,
  OpenArray,
  CloseObject,
  CloseArray,
  Comma,
  Colon,
  String
};

// What holds a value: the three After states below are in this order.
enum Holder : unsigned char { Top, Object, Array };

// What the first byte of a token says: its class, the change of depth, and
// the holder it opens (Top when it opens none: that entry of the table of
// open containers lies above the top and is never read).
struct TokenByte {
  unsigned char cls = Scalar;
  signed char depth = 0;
  unsigned char opens = Top;
};

constexpr std::array<TokenByte, 256> kTokenBytes = [] {
  std::array<TokenByte, 256> t{};
  t['{'] = {OpenObject, 1, Object};
  t['['] = {OpenArray, 1, Array};
  t['}'] = {CloseObject, -1, Top};
  t[']'] = {CloseArray, -1, Top};
  t[','] = {Comma, 0, Top};
  t[':'] = {Colon, 0, Top};
  t['"'] = {String, 0, Top};
  return t;
}();

// What may come next in the token stream. A state after a value says what
// holds it; after a closing bracket, the holder of the container closed
// (its number) is added to AfterTop.
enum State : unsigned char {
  ValueTop,
  ValueInObject,  // after a colon
  ValueInArray,   // after a comma in an array
  ValueOrClose,   // just after [
  KeyOrClose,     // just after {
  Key,            // after a comma in an object
  AfterKey,
  AfterTop,  // the value is complete: nothing may follow
  AfterObject,
  AfterArray,
  Error = 13,  // for good, as are 14 and 15 (Error plus a holder)
};

// The grammar by table, with no branch on the kind of token and no load
// that waits for the state: for each class of token one 64-bit word holds
// the next state for each of the 16 states, four bits each.
constexpr std::array<std::uint64_t, 8> kMoves = [] {
  std::array<std::array<unsigned, 16>, 8> next{};
  for (auto& row : next) row.fill(Error);
  for (const Class c : {Scalar, String}) {
    next[c][ValueTop] = AfterTop;
    next[c][ValueInObject] = AfterObject;
    next[c][ValueInArray] = AfterArray;
    next[c][ValueOrClose] = AfterArray;
  }
  next[String][KeyOrClose] = AfterKey;
  next[String][Key] = AfterKey;
  for (const State s : {ValueTop, ValueInObject, ValueInArray, ValueOrClose}) {
    next[OpenObject][s] = KeyOrClose;
    next[OpenArray][s] = ValueOrClose;
  }
  next[CloseObject][KeyOrClose] = AfterTop;
  next[CloseObject][AfterObject] = AfterTop;
  next[CloseArray][ValueOrClose] = AfterTop;
  next[CloseArray][AfterArray] = AfterTop;
  next[Comma][AfterObject] = Key;
  next[Comma][AfterArray] = ValueInArray;
  next[Colon][AfterKey] = ValueInObject;
  std::array<std::uint64_t, 8> words{};
  for (unsigned c = 0; c < 8; ++c) {
    for (unsigned s = 0; s < 16; ++s) words[c] |= std::uint64_t{next[c][s]} << (4 * s);
  }
  return words;
}();

// For a closing bracket, all ones: the holder of what encloses it is added.
constexpr std::array<unsigned char, 8> kAddsHolder = {0, 0, 0, 0xFF, 0xFF, 0, 0, 0};

// The same tables by the token's first byte, so that each is one load that
// waits for nothing but that byte.
template <typename T, typename F>
constexpr std::array<T, 256> byFirstByte(F of) {
  std::array<T, 256> t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = of(kTokenBytes[c]);
  return t;
}
constexpr auto kMovesByByte =
    byFirstByte<std::uint64_t>([](const TokenByte& k) { return kMoves[k.cls]; });
constexpr auto kAddsHolderByByte =
    byFirstByte<unsigned char>([](const TokenByte& k) { return kAddsHolder[k.cls]; });
constexpr auto kDepthByByte = byFirstByte<signed char>([](const TokenByte& k) { return k.depth; });
constexpr auto kOpensByByte =
    byFirstByte<unsigned char>([](const TokenByte& k) { return k.opens; });

// The first pass: checks that the text is exactly one JSON value with white
// space around it, and marks where each token starts.
template <Scan kScan>
class Indexer {
 public:
  explicit Indexer(std::string_view text)
      : text_(text), end_(text.data() + text.size()), holders_(new unsigned char[kMaxDepth + 2]) {
    holders_[0] = Top;
  }

  // Whether white space lies anywhere outside strings (after run).
  bool spaced() const { return spaced_; }

  // The index (one 64-bit word per 64 bytes of text, a bit set for each
  // bracket, comma and colon outside strings), or empty when the text is
  // not one JSON value.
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
      const std::uint64_t real = (std::uint64_t{1} << (text_.size() % blocks::kSize)) - 1;
      if (!block(whole, tail, index[whole], real)) return {};
    }
    if (inString_ || state_ != AfterTop) return {};
    return index;
  }

 private:
  static void classifyStrings(const char* p, Classes& c) {
#if defined(__SSE2__)
    if constexpr (kScan == Scan::Fast) return blocks::sse2::classifyStrings(p, c);
#endif
    blocks::portable::classifyStrings(p, c);
  }

  static void classifyStructure(const char* p, Classes& c) {
#if defined(__SSE2__)
    if constexpr (kScan == Scan::Fast) return blocks::sse2::classifyStructure(p, c);
#endif
    blocks::portable::classifyStructure(p, c);
  }

  bool block(std::size_t b, const char* p, std::uint64_t& opsOut,
             std::uint64_t real = ~std::uint64_t{0}) {
    Classes c;
    classifyStrings(p, c);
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
    if (inString_ && quotes == 0) {
      // Inside one string from end to end: no token, and no control byte.
      return c.control == 0;
    }
    classifyStructure(p, c);
    // Inside a string: from its opening quote up to, not including, its
    // closing one.
    const std::uint64_t inside = prefixXor(quotes) ^ (inString_ ? ~std::uint64_t{0} : 0);
    inString_ = inside >> 63;
    if (c.control & inside) return false;
    const std::uint64_t outside = ~inside;
    spaced_ |= (c.space & outside & real) != 0;
    const std::uint64_t other = outside & ~(c.op | c.space | c.quote);
    const std::uint64_t scalarStarts = other & ~(other << 1 | otherCarry_);
    otherCarry_ = other >> 63;
    const std::uint64_t ops = c.op & outside;
    opsOut = ops;
    const std::uint64_t tokens = ops | (quotes & inside) | scalarStarts;
    // The grammar by table, with no branch on the kind of token; numbers
    // and literals are checked apart.
    std::uint64_t state = state_;
    int depth = depth_;
    unsigned char* const holders = holders_.get();
    for (std::uint64_t t = tokens; t != 0; t &= t - 1) {
      const unsigned char c = static_cast<unsigned char>(p[__builtin_ctzll(t)]);
      // Written above the top for any token, kept only when it opens one.
      holders[depth + 1] = kOpensByByte[c];
      depth += kDepthByByte[c];
      // Out of range either way only after a fault.
      if (static_cast<unsigned>(depth) > static_cast<unsigned>(kMaxDepth)) return false;
      state = ((kMovesByByte[c] >> (4 * state)) & 15) + (holders[depth] & kAddsHolderByByte[c]);
    }
    state_ = static_cast<State>(state);
    depth_ = depth;
    if (state >= Error) return false;
    for (std::uint64_t t = scalarStarts; t != 0; t &= t - 1) {
      if (!scalar(text_.data() + base + static_cast<unsigned>(__builtin_ctzll(t)))) return false;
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
  // What holds each open container, the value itself at depth 0.
  std::unique_ptr<unsigned char[]> holders_;
  int depth_ = 0;
  State state_ = ValueTop;
  bool inString_ = false;
  std::uint64_t escapedCarry_ = 0;
  std::uint64_t otherCarry_ = 0;
  bool spaced_ = false;
};

// Short pieces are copied as one fixed-size block (the excess is written
// over by what follows), which is much cheaper than a call to memcpy with a
// variable length.
constexpr std::size_t kPiece = 32;
// Up to this depth a line end and its indentation fit in one piece.
constexpr int kShallow = kPiece / 2 - 1;
// Deeper, in a larger one, up to kDeep.
constexpr std::size_t kDeepPiece = 128;
constexpr int kDeep = kDeepPiece / 2 - 1;
// Room for a piece of punctuation, two line ends and a short token.
constexpr std::size_t kRoom = 2 + 2 * kDeepPiece + kPiece;

// The punctuation by its kind, and how each is written given what comes
// after it: whether the next piece of punctuation is a closing bracket and
// whether a token lies between them.
enum Punctuation : unsigned char { OpeningMark, ClosingMark, CommaMark, ColonMark };

constexpr std::array<unsigned char, 256> kPunctuation = [] {
  std::array<unsigned char, 256> t{};
  t['{'] = t['['] = OpeningMark;
  t['}'] = t[']'] = ClosingMark;
  t[','] = CommaMark;
  t[':'] = ColonMark;
  return t;
}();

constexpr std::array<unsigned char, 256> kSpace = [] {
  std::array<unsigned char, 256> t{};
  t[' '] = t['\t'] = t['\n'] = t['\r'] = 1;
  return t;
}();

struct Spacing {
  signed char depth = 0;    // the change of depth
  unsigned char size = 1;   // of the punctuation written (": " for a colon)
  bool lineAfter = false;   // after the punctuation
  bool lineBefore = false;  // after the token, before the next piece
};

// Indexed by Punctuation, plus 4 when a closing bracket comes next, plus 8
// when no token lies between.
constexpr std::array<Spacing, 16> kSpacings = [] {
  std::array<Spacing, 16> t{};
  for (unsigned i = 0; i < 16; ++i) {
    const auto p = static_cast<Punctuation>(i & 3);
    const bool closingNext = i & 4;
    const bool empty = i & 8;
    const bool opening = p == OpeningMark;
    t[i].depth = static_cast<signed char>(opening ? 1 : p == ClosingMark ? -1 : 0);
    t[i].size = p == ColonMark ? 2 : 1;
    t[i].lineAfter = (opening || p == CommaMark) && !(opening && closingNext && empty);
    t[i].lineBefore = closingNext && !(opening && empty);
  }
  return t;
}();

// The second pass: the value, known well formed, in the new layout from
// its index.
class IndentWriter {
 public:
  IndentWriter(std::string_view value, const std::vector<std::uint64_t>& index, BlockWriter& out)
      : text_(value), index_(index), out_(out), o_(out.cursor()), oend_(out.end()) {}

  // Between two brackets, commas or colons lies at most one string, number
  // or literal, copied whole. Each piece of punctuation is written the same
  // way, with no branch on its kind: itself (": " for a colon), a line end
  // and indentation after an opening bracket or a comma, the token that
  // follows, and a line end before a closing bracket; an empty container
  // stays on its line. The cursor and the index bits live in locals: a
  // store through a char pointer could change any member.
  template <bool kSpaced>
  void run() {
    const std::size_t limit = text_.size();
    const char* t = text_.data();
    std::size_t at = next();
    if (at >= limit) {  // a string, number or literal alone
      std::size_t from = 0;
      while (isJsonSpace(t[from])) ++from;
      copy(from, limit - from);
      out_.advance(o_);
      return;
    }
    const std::uint64_t* index = index_.data();
    const std::size_t words = index_.size();
    std::size_t word = word_;
    std::uint64_t bits = bits_;
    auto nextMark = [&]() -> std::size_t {
      while (bits == 0) {
        if (++word >= words) return limit;
        bits = index[word];
      }
      const std::size_t mark = word * blocks::kSize + static_cast<unsigned>(__builtin_ctzll(bits));
      bits &= bits - 1;
      return mark;
    };
    char* o = o_;
    char* oend = oend_;
    int depth = 0;
    // The value ends with its closing bracket, the last piece of
    // punctuation, written after the loop.
    for (std::size_t after = nextMark(); after < limit; at = after, after = nextMark()) {
      const unsigned char c = static_cast<unsigned char>(t[at]);
      std::size_t from = at + 1;
      std::size_t to = after;
      // Text with no white space between tokens needs no look for it.
      if (kSpaced && (kSpace[static_cast<unsigned char>(t[from])] |
                      kSpace[static_cast<unsigned char>(t[to - 1])])) {
        while (from < to && isJsonSpace(t[from])) ++from;
        while (to > from && isJsonSpace(t[to - 1])) --to;
      }
      const std::size_t n = to - from;
      const bool closingNext = kPunctuation[static_cast<unsigned char>(t[after])] == ClosingMark;
      depth += kDepthByByte[c];
      if ((depth >= kDeep) | (n > kPiece) | (from + kPiece > limit) |
          (static_cast<std::size_t>(oend - o) < kRoom)) {
        o_ = o;
        slowPiece(c, depth, kSpacings[kPunctuation[c] | closingNext << 2 | (n == 0) << 3], from, n);
        o = o_;
        oend = oend_;
        continue;
      }
      // Every copy is of fixed size, the cursor then moved by the length
      // wanted.
      const std::size_t line = 1 + 2 * static_cast<std::size_t>(depth);
      if (depth < kShallow) {
        // By kind: in data of one shape the kinds come in a pattern the
        // branch predictor learns, and each does only its own work.
        switch (c) {
          case ':':
            o[0] = ':';
            o[1] = ' ';
            std::memcpy(o + 2, t + from, kPiece);
            o += 2 + n;
            break;
          case ',':
            o[0] = ',';
            std::memcpy(o + 1, kNewlineAndSpaces.data(), kPiece);
            o += 1 + line;
            std::memcpy(o, t + from, kPiece);
            o += n;
            break;
          case '{':
          case '[':
            *o++ = static_cast<char>(c);
            if (closingNext & (n == 0)) continue;  // an empty container: the close follows
            std::memcpy(o, kNewlineAndSpaces.data(), kPiece);
            o += line;
            std::memcpy(o, t + from, kPiece);
            o += n;
            break;
          default:  // a closing bracket: nothing lies between it and what follows
            *o++ = static_cast<char>(c);
        }
        if (closingNext) {
          std::memcpy(o, kNewlineAndSpaces.data(), kPiece);
          o += line - 2;
        }
        continue;
      }
      const Spacing l = kSpacings[kPunctuation[c] | closingNext << 2 | (n == 0) << 3];
      o[0] = static_cast<char>(c);
      o[1] = ' ';
      o += l.size;
      std::memcpy(o, kNewlineAndSpaces.data(), kDeepPiece);
      o += l.lineAfter ? line : 0;
      std::memcpy(o, t + from, kPiece);
      o += n;
      std::memcpy(o, kNewlineAndSpaces.data(), kDeepPiece);
      o += l.lineBefore ? line - 2 : 0;
    }
    o_ = o;
    reserve(1);
    *o_++ = t[at];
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

  // The same for deep indentation, long tokens and the end of the text.
  void slowPiece(unsigned char c, int depth, const Spacing& l, std::size_t from, std::size_t n) {
    const std::size_t line = 1 + 2 * static_cast<std::size_t>(depth);
    if (line <= kNewlineAndSpaces.size() && n < BlockWriter::kDirect) {
      // Deep indentation: one check of room, each line in one copy.
      reserve(2 + 2 * line + n);
      o_[0] = static_cast<char>(c);
      o_[1] = ' ';
      o_ += l.size;
      if (l.lineAfter) {
        std::memcpy(o_, kNewlineAndSpaces.data(), line);
        o_ += line;
      }
      std::memcpy(o_, text_.data() + from, n);
      o_ += n;
      if (l.lineBefore) {
        std::memcpy(o_, kNewlineAndSpaces.data(), line - 2);
        o_ += line - 2;
      }
      return;
    }
    reserve(2);
    o_[0] = static_cast<char>(c);
    o_[1] = ' ';
    o_ += l.size;
    newlineIf(l.lineAfter, depth);
    copy(from, n);
    newlineIf(l.lineBefore, depth - 1);
  }

  // A line end and the indentation of `depth` when `wanted`; short ones
  // are always copied and only kept when wanted.
  void newlineIf(bool wanted, int depth) {
    std::size_t spaces = 2 * static_cast<std::size_t>(depth);
    if (spaces < kPiece) {
      reserve(kPiece);
      std::memcpy(o_, kNewlineAndSpaces.data(), kPiece);
      o_ += wanted ? 1 + spaces : 0;
      return;
    }
    if (!wanted) return;
    reserve(1);
    *o_++ = '\n';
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
  Indexer<kScan> indexer(text);
  const std::vector<std::uint64_t> index = indexer.run();
  if (index.empty()) {
    out.append(text);
    return;
  }
  std::size_t end = text.size();
  while (isJsonSpace(text[end - 1])) --end;
  IndentWriter writer(text.substr(0, end), index, out);
  if (indexer.spaced()) {
    writer.run<true>();
  } else {
    writer.run<false>();
  }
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
