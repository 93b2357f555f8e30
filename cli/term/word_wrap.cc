#include "term/word_wrap.h"

#include <algorithm>

#include "core/utf8.h"
#include "term/columns.h"

namespace {

constexpr std::size_t kTabStop = 8;

// Calls `f` with each character of `s` (its bytes) and its columns.
template <typename F>
void eachCharacter(std::string_view s, F f) {
  for (std::size_t i = 0; i < s.size();) {
    const utf8::Rune r = utf8::decode(s, i);
    f(s.substr(i, r.size), columns(r.code));
    i += r.size;
  }
}

}  // namespace

std::string WordWrap::feed(std::string_view piece) {
  if (width_ == 0) return std::string(piece);
  std::string out;
  eachCharacter(piece, [&](std::string_view ch, int w) { add(ch, w, out); });
  return out;
}

std::string WordWrap::flush() {
  std::string out;
  placeWord(out);
  spilling_ = false;
  // The spaces go out too when they fit, as the text would look without
  // the interruption; at the end of a line they show nothing either way.
  if (column_ + gapWidth() <= width_) {
    column_ += gapWidth();
    out += gap_;
  }
  gap_.clear();
  return out;
}

std::string WordWrap::finish() {
  std::string out;
  placeWord(out);
  spilling_ = false;
  gap_.clear();
  return out;
}

void WordWrap::add(std::string_view ch, int w, std::string& out) {
  if (ch == "\n") {
    placeWord(out);
    spilling_ = false;
    gap_.clear();  // spaces at the end of a line show nothing
    out += '\n';
    column_ = 0;
  } else if (ch == " " || ch == "\t") {
    placeWord(out);
    spilling_ = false;
    gap_ += ch;
  } else if (spilling_) {
    spill(ch, w, out);
  } else if (wordWidth_ + static_cast<std::size_t>(w) > width_) {
    startLongWord(out);
    spill(ch, w, out);
  } else {
    word_ += ch;
    wordWidth_ += static_cast<std::size_t>(w);
  }
}

// Ends the line where the held word does not fit, and starts the next at
// the hanging indent when the word fits after it.
void WordWrap::breakLine(std::string& out) {
  out += '\n';
  column_ = 0;
  if (hang_ > 0 && hang_ + wordWidth_ <= width_) {
    out.append(hang_, ' ');
    column_ = hang_;
  }
}

void WordWrap::placeWord(std::string& out) {
  if (word_.empty()) return;
  if (column_ + gapWidth() + wordWidth_ > width_) {
    if (column_ > 0) {
      breakLine(out);
    } else {
      column_ = 0;
    }
  } else {
    column_ += gapWidth();
    out += gap_;
  }
  gap_.clear();
  out += word_;
  column_ += wordWidth_;
  word_.clear();
  wordWidth_ = 0;
}

// A word too wide for any line: on a line of its own (after the line's
// indentation, if it starts one), and from now on out as it comes.
void WordWrap::startLongWord(std::string& out) {
  if (column_ > 0) {
    out += '\n';
    column_ = 0;
  } else if (gapWidth() < width_) {
    column_ = gapWidth();
    out += gap_;
  }
  gap_.clear();
  const std::string held = std::move(word_);
  word_.clear();
  wordWidth_ = 0;
  spilling_ = true;
  eachCharacter(held, [&](std::string_view ch, int w) { spill(ch, w, out); });
}

// The terminal moves a character that does not fit to the next line.
void WordWrap::spill(std::string_view ch, int w, std::string& out) {
  const std::size_t cw = static_cast<std::size_t>(w);
  column_ = column_ + cw > width_ ? cw : column_ + cw;
  out += ch;
}

std::size_t WordWrap::gapWidth() const {
  std::size_t at = column_;
  for (char c : gap_) at = c == '\t' ? (at / kTabStop + 1) * kTabStop : at + 1;
  return at - column_;
}

std::string wrapped(std::string_view text, std::size_t width, std::size_t hang) {
  WordWrap wrap(width, hang);
  std::string out = wrap.feed(text);
  return out + wrap.finish();
}

std::string wrappedUnderIndent(std::string_view text, std::size_t width) {
  if (width == 0) return std::string(text);
  std::string out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(0, next);
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    out += wrapped(line, width, indent == 0 ? 0 : indent + 2);
    text.remove_prefix(next);
  }
  return out;
}
