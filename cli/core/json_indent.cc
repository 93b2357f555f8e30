#include "core/json_indent.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

#include "core/huge_pages.h"
#include "core/json_indent_run.h"
#include "core/json_relayout.h"
#include "core/json_tokens.h"

// Two passes over the text, both many bytes at a time. The first checks the
// whole text 64 bytes at a time (AVX2 where the processor has it, else SSE2
// or 64-bit words) and keeps a structural index: one bit per byte, set at
// each bracket, comma and colon outside strings. The grammar is checked on
// the block's masks: additions carry each value's end past white space to
// the punctuation that must follow it, and each piece of punctuation's kind
// to the next piece, and a few masks then say whether every piece may stand
// where it does. Only the brackets are taken one by one (to match them and
// to know which kind of container each stretch lies in), numbers and
// literals are checked apart, escapes at each backslash, and a block inside
// one string is passed once its quotes, backslashes and control bytes are
// found. The second pass writes the new layout from the index alone, a word
// of it at a time: between two pieces of punctuation lies at most one
// value, copied whole with fixed-size copies, and the bytes between are
// never looked at. Bytes inside strings are copied as received, UTF-8 or
// not, as before: checking them would print a reply with one bad byte
// unindented.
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
// hold from run to run, and CPU time, the least of nine runs interleaved at
// random, on a shared 2-core x86-64 virtual machine (AMD EPYC with AVX-512,
// which these passes do not use):
//
//                                       before          AVX2            SSE2
//   8 MiB devices reply (small objects)  198 M, 11.1 ms  107 M,  5.7 ms  123 M,  6.3 ms
//   8 MiB of notes (3 kB strings)         72 M,  4.7 ms   18 M,  1.1 ms   26 M,  1.5 ms
//   1 MiB nested 64 deep                  51 M,  3.6 ms   37 M,  1.9 ms   40 M,  1.9 ms
//   the devices reply already indented   325 M, 18.6 ms  260 M, 13.5 ms  291 M, 14.6 ms
//
// The portable scan costs 217 M, 11.8 ms on the devices reply, no faster
// than the walker. Text of that shape has a piece of punctuation every
// seven bytes and a value every twelve. The first pass takes about two
// thirds of the time, the writer the rest. Per 64 bytes the classifying
// costs about 85 instructions with AVX2 (180 with SSE2; AVX-512 measured no
// faster) and the grammar's masks about 200; each bracket about 20 more,
// each number or literal about 35, and each piece of punctuation about 30
// in the writer. The first pass runs near six instructions a cycle, so
// only fewer instructions make it faster. Writing each piece of
// punctuation with no branch on its kind, its line end, length and change
// of depth from a table, was half as slow again (measured twice), and
// matching brackets with no branch on their kind a sixth slower: the
// branches these replace are well predicted. Testing the punctuation in
// order of how often it comes, in place of the switch's jump table, made
// the writer slower too (1.76 to 1.85 ms).
//
// On arm64 the classifying is NEON's (sixteen bytes per instruction, the
// masks gathered by shift-and-inserts and a narrowing shift), the prefix
// XOR by shifts: carry-less multiplication belongs to the cryptography
// extension, which not every arm64 board has. Chosen over the token walker
// and the portable scan by instructions per re-indent of the same texts,
// built for arm64 and counted under qemu-aarch64 (bench/arm64_instructions.sh;
// the emulator's times mean nothing, its counts are exact):
//
//                                       walker    portable   NEON
//   8 MiB devices reply (small objects)  241.4 M   173.8 M   100.4 M
//   8 MiB of notes (3 kB strings)         58.1 M    59.2 M    19.8 M
//   1 MiB nested 64 deep                  58.4 M    42.0 M    32.7 M
//   the devices reply already indented   391.2 M   377.0 M   238.9 M
//
// What the checks cost, measured by timing each pass apart with checks
// taken out (least of 30 runs, devices reply): the first pass takes 3.5 ms,
// 3.1 ms with no number or literal checked, and 1.6 ms with the grammar's
// masks and the matching of brackets gone too; the writer takes 1.8 ms
// throughout, and the walker 10.8 ms. So even text left unchecked would
// take 3.3 ms here: the classifying and the writer alone set a floor of
// about a third of the walker's time on text of this shape.
namespace json {
namespace {

using blocks::Classes;
using blocks::Scan;

// The classifying the first pass is compiled with.
enum class Width { Avx2, Sse2, Neon, Portable };

// Bytes that may end a number or literal: white space, brackets, comma,
// colon and quote (the grammar then decides if they may stand there).
constexpr std::array<bool, 256> kEndsScalar = [] {
  std::array<bool, 256> t{};
  for (const unsigned char c : {' ', '\t', '\n', '\r', '{', '}', '[', ']', ',', ':', '"'})
    t[c] = true;
  return t;
}();

// A prefix XOR: bit i of the result is the XOR of bits 0 to i.
inline std::uint64_t prefixXorShifts(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// The kinds of bracket, as bit 5 of the byte tells them apart. Not a
// character type, so that a store of one cannot change anything else.
enum class Kind : unsigned char { Object, Array };

// Bits of the first byte at or after each mark that is not in `through`:
// one addition carries each mark across the run of `through` that follows
// it. `carry` takes the carry out to the next block, and brings in the one
// from the block before.
inline std::uint64_t land(std::uint64_t through, std::uint64_t marks, std::uint64_t& carry) {
  std::uint64_t sum;
  carry = __builtin_add_overflow(through, marks | carry, &sum);
  return sum & ~through;
}

// The structural index: one word per 64 bytes of text, each written once by
// the first pass, so never filled beforehand. Empty when the text is not
// one JSON value. An index of half a megabyte or more (text of 4 MiB) is
// kept in huge pages: in 4 KiB pages the faults of an 8 MiB reply's index
// cost more than a third of the re-indent.
class Index {
 public:
  Index() = default;
  explicit Index(std::size_t words) : size_(words) {
    const std::size_t bytes = words * sizeof(std::uint64_t);
    if (bytes >= kMapFrom) {
      mapped_ = huge_pages::roundUp(bytes);
      words_ = reinterpret_cast<std::uint64_t*>(huge_pages::map(mapped_));
      if (words_ == nullptr) mapped_ = 0;
    }
    if (words_ == nullptr) words_ = new std::uint64_t[words];
  }
  Index(Index&& other) noexcept
      : words_(std::exchange(other.words_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        mapped_(std::exchange(other.mapped_, 0)) {}
  Index& operator=(Index&&) = delete;
  ~Index() {
    if (mapped_ > 0) {
      huge_pages::unmap(reinterpret_cast<char*>(words_), mapped_);
    } else {
      delete[] words_;
    }
  }

  bool empty() const { return size_ == 0; }
  std::uint64_t& operator[](std::size_t i) { return words_[i]; }
  std::size_t size() const { return size_; }
  operator std::span<const std::uint64_t>() const { return {words_, size_}; }

 private:
  static constexpr std::size_t kMapFrom = huge_pages::kSize / 4;

  std::uint64_t* words_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;  // length of the mapping holding words_; 0: on the heap
};

// What one block of text hands on to the next.
struct Carries {
  std::uint64_t escaped = 0;  // the first byte is escaped
  std::uint64_t other = 0;    // the last byte was part of a number or literal
  std::uint64_t closing = 0;  // the last byte closed a string
  std::uint64_t value = 0;    // the additions' carries
  std::uint64_t string = 0;
  std::uint64_t valueSlot = 0;
  std::uint64_t keySlot = 0;
  std::uint64_t open = 0;
  std::uint64_t inArray = 0;  // all ones inside an array
  int depth = 0;
  Kind region = Kind::Object;  // the kind of the innermost open container
  bool closedTop = false;      // the value's own closing bracket has come
  bool inString = false;
  // Each not zero once white space outside strings, punctuation or a value
  // has come: or'ed masks, cheaper than a test per block.
  std::uint64_t spaced = 0;
  std::uint64_t punctuated = 0;
  std::uint64_t valued = 0;
};

// The first pass: checks that the text is exactly one JSON value with white
// space before it (the caller drops what follows it), and marks each
// bracket, comma and colon outside strings.
//
// The grammar is checked 64 bytes at a time, on masks. Two values with
// nothing but white space between them are a fault; so between two pieces
// of punctuation lies at most one value, and what may stand there follows
// from the piece before, whether a value lies between, whether it is a
// string, and the kind of container they stand in. Additions carry each
// piece of punctuation's kind to the next piece, and each value's end to
// the first byte after it that is not white space. The brackets alone are
// taken one by one, to match them and to know the kind of container each
// stretch of text lies in.
template <Width kWidth>
class Indexer {
 public:
  explicit Indexer(std::string_view text)
      : text_(text), end_(text.data() + text.size()), kinds_(new Kind[kMaxDepth + 2]) {
    kinds_[0] = Kind::Object;
  }

  // Whether white space lies anywhere outside strings (after run).
  bool spaced() const { return spaced_; }

  // The index (one 64-bit word per 64 bytes of text, a bit set for each
  // bracket, comma and colon outside strings), or empty when the text is
  // not one JSON value. The carries live in a local, kept in registers.
  Index run() {
    Index index((text_.size() + blocks::kSize - 1) / blocks::kSize);
    const std::size_t whole = text_.size() / blocks::kSize;
    Carries s;
    for (std::size_t b = 0; b < whole; ++b) {
      std::uint64_t marks;
      if (!block(b, text_.data() + b * blocks::kSize, s, marks)) return {};
      index[b] = marks;
    }
    if (whole < index.size()) {
      // The last piece, padded with spaces, which change nothing. `real`
      // keeps the padding from counting as white space of the text; were it
      // counted, the writer would only look for white space that is not
      // there, so what it writes would be the same.
      char tail[blocks::kSize];
      std::memset(tail, ' ', sizeof tail);
      std::memcpy(tail, text_.data() + whole * blocks::kSize, text_.size() % blocks::kSize);
      const std::uint64_t real = (std::uint64_t{1} << (text_.size() % blocks::kSize)) - 1;
      if (!block(whole, tail, s, index[whole], real)) return {};
    }
    spaced_ = s.spaced != 0;
    if (s.inString) return {};
    // A string, number or literal alone, or a container whose closing
    // bracket is the last byte (outside a string, as every string is
    // closed).
    const bool wholeValue =
        s.punctuated != 0 ? s.depth == 0 && (text_.back() | 0x20) == '}' : s.valued != 0;
    if (!wholeValue) return {};
    return index;
  }

 private:
  static std::uint64_t prefixXor(std::uint64_t x) {
#if defined(JSON_BLOCKS_AVX2)
    if constexpr (kWidth == Width::Avx2) return blocks::prefixXorClmul(x);
#endif
    return prefixXorShifts(x);
  }

  static void classifyStrings(const char* p, Classes& c) {
#if defined(JSON_BLOCKS_AVX2)
    if constexpr (kWidth == Width::Avx2) return blocks::avx2::classifyStrings(p, c);
#endif
#if defined(JSON_BLOCKS_NEON)
    if constexpr (kWidth == Width::Neon) return blocks::neon::classifyStrings(p, c);
#endif
#if defined(__SSE2__)
    if constexpr (kWidth != Width::Portable) return blocks::sse2::classifyStrings(p, c);
#endif
    blocks::portable::classifyStrings(p, c);
  }

  static void classifyStructure(const char* p, Classes& c) {
#if defined(JSON_BLOCKS_AVX2)
    if constexpr (kWidth == Width::Avx2) return blocks::avx2::classifyStructure(p, c);
#endif
#if defined(JSON_BLOCKS_NEON)
    if constexpr (kWidth == Width::Neon) return blocks::neon::classifyStructure(p, c);
#endif
#if defined(__SSE2__)
    if constexpr (kWidth != Width::Portable) return blocks::sse2::classifyStructure(p, c);
#endif
    blocks::portable::classifyStructure(p, c);
  }

  [[gnu::always_inline]] bool block(std::size_t b, const char* p, Carries& s,
                                    std::uint64_t& marksOut,
                                    std::uint64_t real = ~std::uint64_t{0}) {
    Classes c;
    classifyStrings(p, c);
    const std::size_t base = b * blocks::kSize;
    // The byte after each backslash that is not itself escaped is escaped;
    // backslashes are rare, so they are taken one by one, their escapes
    // checked on the way.
    std::uint64_t escaped = s.escaped;
    s.escaped = 0;
    for (std::uint64_t pending = c.backslash & ~escaped; pending != 0;) {
      const unsigned i = static_cast<unsigned>(__builtin_ctzll(pending));
      if (!escape(base + i)) return false;
      if (i == 63) {
        s.escaped = 1;
      } else {
        escaped |= std::uint64_t{1} << (i + 1);
      }
      pending &= ~(std::uint64_t{3} << i);
    }
    const std::uint64_t quotes = c.quote & ~escaped;
    if (s.inString && quotes == 0) {
      // Inside one string from end to end: no token, and no control byte.
      // The kinds of punctuation carried to the next piece pass through.
      marksOut = 0;
      return c.control == 0;
    }
    classifyStructure(p, c);
    // Inside a string: from its opening quote up to, not including, its
    // closing one.
    const std::uint64_t inside = prefixXor(quotes) ^ (s.inString ? ~std::uint64_t{0} : 0);
    s.inString = inside >> 63;
    if (c.control & inside) return false;
    const std::uint64_t outside = ~inside;
    // White space: spaces, and control bytes outside strings, which must
    // then be tabs, line ends or returns.
    const std::uint64_t controls = c.control & outside;
    if (controls != 0 && !whiteControls(p, controls & real)) return false;
    const std::uint64_t space = (c.space | c.control) & outside;
    s.spaced |= space & real;
    const std::uint64_t brackets = c.bracket & outside;
    const std::uint64_t commas = c.comma & outside;
    const std::uint64_t colons = c.colon & outside;
    const std::uint64_t marks = brackets | commas | colons;

    // The brackets, matched; the kind of container each stretch between
    // them lies in.
    std::uint64_t opens = 0;
    std::uint64_t arrays = 0;
    std::uint64_t changes = 0;
    if (brackets != 0 && !matchBrackets(p, brackets, s, opens, arrays, changes)) return false;
    const std::uint64_t closes = brackets & ~opens;
    const std::uint64_t inArray = changes == 0 ? s.inArray : prefixXor(changes) ^ s.inArray;
    s.inArray = static_cast<std::uint64_t>(static_cast<std::int64_t>(inArray) >> 63);

    // Values: strings, and runs of other bytes (numbers and literals,
    // checked apart).
    const std::uint64_t other = outside & ~(marks | space | c.quote);
    const std::uint64_t otherBefore = other << 1 | s.other;
    s.other = other >> 63;
    const std::uint64_t scalars = other & ~otherBefore;
    const std::uint64_t closing = quotes & outside;
    const std::uint64_t values = (quotes & inside) | scalars;
    // The byte after each value's last, carried past white space: it must
    // be punctuation (or the end).
    const std::uint64_t afterString = closing << 1 | s.closing;
    s.closing = closing >> 63;
    const std::uint64_t afterValue = land(space, afterString | (otherBefore & ~other), s.value);
    const std::uint64_t afterStringValue = land(space, afterString, s.string);
    if (afterValue & values) return false;

    // Each piece of punctuation with what came before it.
    const std::uint64_t between = ~marks;
    const std::uint64_t value = afterValue & marks;
    const std::uint64_t string = afterStringValue & marks;
    // After [, : or a comma in an array a value may stand; after { or a
    // comma in an object a key; after an opening bracket the container may
    // close at once.
    const std::uint64_t valueSlots = (opens & arrays) | colons | (commas & inArray);
    const std::uint64_t keySlots = (opens & ~arrays) | (commas & ~inArray);
    const std::uint64_t valueSlot = land(between, valueSlots << 1, s.valueSlot);
    s.valueSlot |= valueSlots >> 63;
    const std::uint64_t keySlot = land(between, keySlots << 1, s.keySlot);
    s.keySlot |= keySlots >> 63;
    const std::uint64_t afterOpen = land(between, opens << 1, s.open);
    s.open |= opens >> 63;
    const std::uint64_t first = s.punctuated != 0 ? 0 : marks & -marks;
    const std::uint64_t afterClose = marks & ~(valueSlot | keySlot | first);
    const std::uint64_t commaOrClose = commas | closes;
    const std::uint64_t faults =
        (valueSlot & ~value & ~(opens | (afterOpen & closes))) |
        (valueSlot & value & ~commaOrClose) | (keySlot & value & ~(string & colons)) |
        (keySlot & ~value & ~(afterOpen & closes)) | (afterClose & (value | ~commaOrClose)) |
        (first & (value | ~opens));
    if (faults != 0) return false;

    s.punctuated |= marks;
    s.valued |= values;
    for (std::uint64_t t = scalars; t != 0; t &= t - 1) {
      if (!scalar(text_.data() + base + static_cast<unsigned>(__builtin_ctzll(t)))) return false;
    }
    marksOut = marks;
    return true;
  }

  // Whether the control bytes at `controls` are tabs, line ends or
  // returns.
  static bool whiteControls(const char* p, std::uint64_t controls) {
    for (; controls != 0; controls &= controls - 1) {
      const char c = p[__builtin_ctzll(controls)];
      if (c != '\n' && c != '\t' && c != '\r') return false;
    }
    return true;
  }

  // Matches the brackets of a block, one by one; sets the bits of the
  // opening ones, of those of arrays, and where the kind of the innermost
  // open container changes.
  [[gnu::always_inline]] bool matchBrackets(const char* p, std::uint64_t brackets, Carries& s,
                                            std::uint64_t& opensOut, std::uint64_t& arraysOut,
                                            std::uint64_t& changesOut) {
    int depth = s.depth;
    Kind region = s.region;
    bool fault = false;
    bool closedTop = s.closedTop;
    std::uint64_t opens = 0;
    std::uint64_t arrays = 0;
    std::uint64_t changes = 0;
    Kind* const kinds = kinds_.get();
    for (std::uint64_t t = brackets; t != 0; t &= t - 1) {
      const unsigned i = static_cast<unsigned>(__builtin_ctzll(t));
      const unsigned char c = static_cast<unsigned char>(p[i]);
      // [ and ] lack bit 5; { and [ have bit 1.
      const Kind kind = static_cast<Kind>((~c >> 5) & 1);
      Kind now = kind;
      if (c & 2) {
        // Nothing may follow the value's own closing bracket.
        fault |= closedTop;
        if (++depth > kMaxDepth) return false;
        kinds[depth] = kind;
        opens |= std::uint64_t{1} << i;
      } else {
        // A closing bracket must match the open one.
        fault |= kinds[depth] != kind;
        if (--depth < 0) return false;
        now = kinds[depth];
        closedTop = depth == 0;
      }
      arrays |= std::uint64_t{kind == Kind::Array} << i;
      changes |= std::uint64_t{now != region} << i;
      region = now;
    }
    s.depth = depth;
    s.region = region;
    s.closedTop = closedTop;
    opensOut = opens;
    arraysOut = arrays;
    changesOut = changes;
    return !fault;
  }

  // The escape whose backslash is at text[at].
  bool escape(std::size_t at) const { return escapeLength(text_.data() + at, end_) != 0; }

  // A number or literal starting at p, ending where the run of such bytes
  // ends.
  bool scalar(const char* p) const {
    switch (*p) {
      case 't':
        return word(p, "true");
      case 'f':
        return word(p, "false");
      case 'n':
        return word(p, "null");
      default:
        return number(p);
    }
  }

  template <std::size_t N>
  bool word(const char* p, const char (&w)[N]) const {
    constexpr std::size_t n = N - 1;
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
  // The kind of each open container; depth 0 is never read as one.
  std::unique_ptr<Kind[]> kinds_;
  bool spaced_ = false;
};

// Short pieces are copied as one fixed-size block (the excess is written
// over by what follows), which is much cheaper than a call to memcpy with a
// variable length.
constexpr std::size_t kPiece = 32;
// A line end and its indentation as one piece of this size, at depths
// below kShallowest (for a line one level deeper to fit), or of kDeepLine
// below kDeepest.
constexpr std::size_t kLine = kPiece;
// One more would change nothing that shows: the fast way would then write
// lines up to depth 15, a line end and 30 spaces, which still fit the 32
// bytes copied (two more would not). The same holds for kDeepest: a line of
// depth 63 takes 127 of the 128 bytes.
constexpr int kShallowest = kLine / 2 - 1;
constexpr std::size_t kDeepLine = 128;
constexpr int kDeepest = kDeepLine / 2 - 1;
// Values up to this long are copied in pieces by the fast way, given room.
constexpr std::size_t kLongPiece = 1024;

// Room for all the marks of one word written the fast way: each a short
// value, its punctuation and a line end, with a line to spare.
constexpr std::size_t wordRoom(std::size_t line) {
  return blocks::kSize * (kPiece + 2 + line) + line;
}

inline bool isClosing(char c) { return (c | 0x20) == '}'; }

// The second pass: the value, known well formed, in the new layout from
// its index.
class IndentWriter {
 public:
  IndentWriter(std::string_view value, std::span<const std::uint64_t> index, BlockWriter& out)
      : text_(value), index_(index), out_(out), o_(out.cursor()), oend_(out.end()) {}

  // Between two brackets, commas or colons lies at most one string, number
  // or literal, copied whole, then the punctuation: a comma with a line end
  // and indentation after it, a colon with a space, an opening bracket with
  // a line end one level deeper (an empty container stays on its line), a
  // closing bracket after a line end one level less deep.
  //
  // The marks of one word of the index are written the fast way when the
  // word's text and a piece past it lie within the text and the block has
  // room for all of them; the rest mark by mark the careful way.
  template <bool kSpaced>
  void run() {
    const std::size_t limit = text_.size();
    const std::uint64_t* const index = index_.data();
    const std::size_t words = index_.size();
    std::size_t word = 0;
    while (word < words && index[word] == 0) ++word;
    if (word == words) {  // a string, number or literal alone
      std::size_t from = 0;
      while (isJsonSpace(text_[from])) ++from;
      copy(from, limit - from);
      out_.advance(o_);
      return;
    }
    std::uint64_t bits = index[word];
    // Only white space comes before the first mark.
    last_ = word * blocks::kSize + static_cast<unsigned>(__builtin_ctzll(bits));
    int depth = 0;
    for (;;) {
      while (bits == 0) {
        if (++word == words) {
          out_.advance(o_);
          return;
        }
        bits = index[word];
      }
      const std::size_t base = word * blocks::kSize;
      const bool inText = base + blocks::kSize + kPiece <= limit;
      if (inText && depth < kShallowest) {
        fastMarks<kSpaced, kLine, kShallowest>(base, bits, depth);
      } else if (inText && depth < kDeepest) {
        fastMarks<kSpaced, kDeepLine, kDeepest>(base, bits, depth);
      } else {
        carefulPiece<kSpaced>(base + static_cast<unsigned>(__builtin_ctzll(bits)), depth);
        bits &= bits - 1;
      }
    }
  }

 private:
  // The marks left in `bits` of the word at `base`, at depths below
  // `kBelow`, every copy of fixed size; the only checks are for a long
  // value and an opening past that depth, after which it stops. The cursor
  // and the rest live in locals: a store through a char pointer could
  // change any member.
  template <bool kSpaced, std::size_t kLineSize, int kBelow>
  [[gnu::always_inline]] void fastMarks(std::size_t base, std::uint64_t& bits, int& depth) {
    if (static_cast<std::size_t>(oend_ - o_) < wordRoom(kLineSize)) {
      out_.advance(o_);
      o_ = out_.room(wordRoom(kLineSize));
      oend_ = out_.end();
    }
    const char* const t = text_.data();
    const char* const oend = oend_;
    char* o = o_;
    std::size_t last = last_;
    int d = depth;
    std::uint64_t left = bits;
    do {
      const std::size_t at = base + static_cast<unsigned>(__builtin_ctzll(left));
      left &= left - 1;
      std::size_t from = last;
      std::size_t to = at;
      if constexpr (kSpaced) {
        while (from < to && isJsonSpace(t[from])) ++from;
        while (to > from && isJsonSpace(t[to - 1])) --to;
      }
      const std::size_t n = to - from;
      if (n <= kPiece) {
        std::memcpy(o, t + from, kPiece);
      } else if (n <= kLongPiece && static_cast<std::size_t>(oend - o) >= wordRoom(kLineSize) + n) {
        // A longer value in pieces: the last may read up to a piece past
        // the mark, as the short one does.
        for (std::size_t k = 0; k < n; k += kPiece) std::memcpy(o + k, t + from + k, kPiece);
      } else {
        // Also taken by the closing bracket of an empty container, already
        // written: it lies before `last`.
        // The depth goes by reference through a copy: were its address
        // taken, it would live in memory for the whole loop.
        o_ = o;
        last_ = last;
        int careful = d;
        carefulPiece<kSpaced>(at, careful);
        bits = left;
        depth = careful;
        return;
      }
      o += n;
      const char c = t[at];
      last = at + 1;
      switch (c) {
        case ',':
          o[0] = ',';
          std::memcpy(o + 1, kNewlineAndSpaces.data(), kLineSize);
          o += 2 + 2 * d;
          break;
        case ':':
          o[0] = ':';
          o[1] = ' ';
          o += 2;
          break;
        case '{':
        case '[':
          o[0] = c;
          if (const std::size_t close = closingAfter<kSpaced>(at); close != 0) {
            o[1] = t[close];
            o += 2;
            last = close + 1;
            break;
          }
          ++d;
          if (d >= kBelow) {
            o_ = o + 1;
            last_ = last;
            newline(d);
            bits = left;
            depth = d;
            return;
          }
          std::memcpy(o + 1, kNewlineAndSpaces.data(), kLineSize);
          o += 2 + 2 * d;
          break;
        default:  // a closing bracket
          --d;
          std::memcpy(o, kNewlineAndSpaces.data(), kLineSize);
          o += 1 + 2 * d;
          *o++ = c;
      }
    } while (left != 0);
    o_ = o;
    last_ = last;
    bits = 0;
    depth = d;
  }

  // Where the closing bracket stands when the container opened at `at` is
  // empty, else 0.
  template <bool kSpaced>
  std::size_t closingAfter(std::size_t at) const {
    std::size_t i = at + 1;
    if constexpr (kSpaced) {
      while (isJsonSpace(text_[i])) ++i;
    }
    return isClosing(text_[i]) ? i : 0;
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
    if (n >= BlockWriter::kDirect) {
      out_.advance(o_);
      out_.append(text_.substr(at, n));
      o_ = out_.cursor();
      oend_ = out_.end();
      return;
    }
    reserve(n);
    std::memcpy(o_, text_.data() + at, n);
    o_ += n;
  }

  // A line end and the indentation of `depth`.
  void newline(int depth) {
    reserve(1);
    *o_++ = '\n';
    for (std::size_t spaces = 2 * static_cast<std::size_t>(depth); spaces > 0;) {
      const std::size_t n = spaces < kIndentRun ? spaces : kIndentRun;
      reserve(n);
      std::memcpy(o_, kNewlineAndSpaces.data() + 1, n);
      o_ += n;
      spaces -= n;
    }
  }

  // The mark at `at` and the value before it, for long values, deep
  // indentation, the end of the text and a full block; nothing for the
  // closing bracket of an empty container, written with its opening.
  template <bool kSpaced>
  void carefulPiece(std::size_t at, int& depth) {
    if (at < last_) return;
    std::size_t from = last_;
    std::size_t to = at;
    if constexpr (kSpaced) {
      while (from < to && isJsonSpace(text_[from])) ++from;
      while (to > from && isJsonSpace(text_[to - 1])) --to;
    }
    copy(from, to - from);
    last_ = at + 1;
    const char c = text_[at];
    if (isClosing(c)) {
      newline(--depth);
      reserve(1);
      *o_++ = c;
      return;
    }
    reserve(2);
    *o_++ = c;
    switch (c) {
      case ',':
        newline(depth);
        return;
      case ':':
        *o_++ = ' ';
        return;
      default:  // an opening bracket
        if (const std::size_t close = closingAfter<kSpaced>(at); close != 0) {
          *o_++ = text_[close];
          last_ = close + 1;
          return;
        }
        newline(++depth);
    }
  }

  std::string_view text_;
  std::span<const std::uint64_t> index_;
  BlockWriter& out_;
  char* o_;
  char* oend_;
  std::size_t last_ = 0;  // where the text after the last mark written starts
};

// The first pass, its index empty when the text is not one JSON value.
template <Width kWidth>
Index indexOf(std::string_view text, bool& spaced) {
  Indexer<kWidth> indexer(text);
  Index index = indexer.run();
  spaced = indexer.spaced();
  return index;
}

#if defined(JSON_BLOCKS_AVX2)
// The same compiled for AVX2, every call within it inlined so that no code
// for AVX2 is shared with callers that may run without it.
[[gnu::target("avx2,pclmul,bmi,bmi2"), gnu::flatten]] Index indexWithAvx2(std::string_view text,
                                                                          bool& spaced) {
  return indexOf<Width::Avx2>(text, spaced);
}
#endif

Index indexOf(std::string_view text, Scan scan, bool& spaced) {
#if defined(JSON_BLOCKS_AVX2)
  if (scan == Scan::Fast && blocks::hasAvx2()) return indexWithAvx2(text, spaced);
#endif
#if defined(JSON_BLOCKS_NEON)
  if (scan == Scan::Neon) return indexOf<Width::Neon>(text, spaced);
#if defined(__aarch64__)
  if (scan == Scan::Fast) return indexOf<Width::Neon>(text, spaced);
#endif
#endif
  if (scan == Scan::Portable || scan == Scan::Neon) return indexOf<Width::Portable>(text, spaced);
  return indexOf<Width::Sse2>(text, spaced);
}

}  // namespace

void indent(std::string_view text, BlockWriter& out, Scan scan) {
  // White space after the value is kept as it is, so only what comes
  // before it is checked and laid out.
  std::size_t end = text.size();
  while (end > 0 && isJsonSpace(text[end - 1])) --end;
  bool spaced = false;
  const Index index = indexOf(text.substr(0, end), scan, spaced);
  if (index.empty()) {
    out.append(text);
    return;
  }
  IndentWriter writer(text.substr(0, end), index, out);
  if (spaced) {
    writer.run<true>();
  } else {
    writer.run<false>();
  }
  out.append(text.substr(end));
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
