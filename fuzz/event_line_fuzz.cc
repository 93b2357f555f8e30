// The lines of `chat --events` for any stream: each input line is the text
// after "data: " of one stream line; every event line written for them, and
// the result line after them, is one line of strict JSON (RFC 8259, UTF-8,
// no lone surrogate in a \u escape) with no raw control character (C0, DEL,
// C1) and no raw U+2028 or U+2029, so that no reader refuses it, splits it
// or lets a terminal obey it.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chat/exchange.h"
#include "chat/result.h"
#include "core/text.h"
#include "core/utf8.h"

namespace {

// A strict reader of one JSON text, written apart from the program's own so
// that it shares none of its faults. Each function returns false on the
// first thing a strict reader would refuse.
class StrictReader {
 public:
  explicit StrictReader(std::string_view s) : s_(s) {}

  bool whole() {
    space();
    if (!value(0)) return false;
    space();
    return i_ == s_.size();
  }

 private:
  static constexpr int kDepth = 20000;

  bool value(int depth) {
    if (depth > kDepth || i_ == s_.size()) return false;
    switch (s_[i_]) {
      case '{':
        return object(depth);
      case '[':
        return array(depth);
      case '"':
        return string();
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default:
        return number();
    }
  }

  bool object(int depth) {
    ++i_;
    space();
    if (take('}')) return true;
    for (;;) {
      space();
      if (i_ == s_.size() || s_[i_] != '"' || !string()) return false;
      space();
      if (!take(':')) return false;
      space();
      if (!value(depth + 1)) return false;
      space();
      if (take('}')) return true;
      if (!take(',')) return false;
    }
  }

  bool array(int depth) {
    ++i_;
    space();
    if (take(']')) return true;
    for (;;) {
      space();
      if (!value(depth + 1)) return false;
      space();
      if (take(']')) return true;
      if (!take(',')) return false;
    }
  }

  bool string() {
    ++i_;
    while (i_ < s_.size()) {
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c == '\\') {
        if (!escape()) return false;
        continue;
      }
      const utf8::Rune r = utf8::decode(s_, i_);
      if (!r.valid || !shownRaw(r.code)) return false;
      i_ += r.size;
    }
    return false;
  }

  // A character that may stand raw in a line: no control, no separator.
  static bool shownRaw(char32_t c) {
    return c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && c != 0x2028 && c != 0x2029;
  }

  bool escape() {
    if (i_ + 1 >= s_.size()) return false;
    const char e = s_[i_ + 1];
    i_ += 2;
    if (e != 'u') return std::string_view("\"\\/bfnrt").find(e) != std::string_view::npos;
    const long unit = hex4();
    if (unit < 0xD800 || unit > 0xDFFF) return unit >= 0;
    if (unit > 0xDBFF || i_ + 2 > s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') return false;
    i_ += 2;
    const long low = hex4();
    return low >= 0xDC00 && low <= 0xDFFF;
  }

  long hex4() {
    if (i_ + 4 > s_.size()) return -1;
    long v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  }

  bool number() {
    take('-');
    if (take('0')) {
    } else if (!digits()) {
      return false;
    }
    if (take('.') && !digits()) return false;
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    return true;
  }

  bool digits() {
    const std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }

  bool word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  bool take(char c) {
    if (i_ == s_.size() || s_[i_] != c) return false;
    ++i_;
    return true;
  }

  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// One line of the feed: its text, one line feed at its end and none inside
// (a raw one would be refused inside a string and is white space outside,
// which the program never writes), strict JSON.
void checkLine(std::string_view line) {
  if (line.empty() || line.back() != '\n') std::abort();
  line.remove_suffix(1);
  if (line.find_first_of("\n\r") != std::string_view::npos) std::abort();
  if (!StrictReader(line).whole()) std::abort();
}

// The event feed as the command line writes it, kept to be checked.
class FeedCheck : public ChatObserver {
 public:
  void onEvent(std::string_view json) override { checkLine(eventLine(json)); }
  void onFinished(const ChatExchange& x, std::string_view reply) override {
    checkLine(resultLine(x, reply));
  }
};

}  // namespace

// The session token the call sent, short enough to turn up: events that
// hold it are written anew, and must come out as strict as the rest.
constexpr std::string_view kSentToken = "tok";

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  FeedCheck feed;
  ChatExchange x;
  while (!input.empty()) {
    const std::size_t lf = input.find('\n');
    handleStreamLine("data: " + std::string(input.substr(0, lf)), x, feed, kSentToken);
    input = lf == std::string_view::npos ? std::string_view() : input.substr(lf + 1);
  }
  feed.onFinished(x, text::trim(x.reply));
  return 0;
}
