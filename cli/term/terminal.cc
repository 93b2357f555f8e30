#include "term/terminal.h"

#include "core/block_writer.h"
#include "core/utf8.h"

namespace text {
namespace {

// True for the ASCII bytes a terminal acts on rather than shows.
bool isAsciiControl(unsigned char c) { return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7F; }

bool isC1(char32_t c) { return c >= 0x80 && c <= 0x9F; }

// Bytes up to here need no look: printable ASCII, line feed and tab.
std::size_t plainRun(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80 || isAsciiControl(c)) break;
    ++i;
  }
  return i;
}

// The length of `s` less a multi-byte character cut off at its end, whose
// other bytes may still come; all of `s` when nothing is cut off.
std::size_t wholeCharacters(std::string_view s) {
  // A character takes at most four bytes: only the last three can be the
  // start of one still incomplete.
  const std::size_t floor = s.size() >= 3 ? s.size() - 3 : 0;
  for (std::size_t start = s.size(); start > floor;) {
    const unsigned char c = static_cast<unsigned char>(s[--start]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t size = 1;
    if (c >= 0xC2 && c <= 0xDF) {
      size = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      size = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      size = 4;
    }
    return start + size > s.size() ? start : s.size();
  }
  return s.size();
}

}  // namespace

std::string forTerminal(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t plain = plainRun(s, i);
    out.append(s, i, plain - i);
    i = plain;
    if (i == s.size()) break;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += '^';
      out += static_cast<char>(c ^ 0x40);  // 0x1B '[', 0x0D 'M', 0x7F '?'
      ++i;
      continue;
    }
    const utf8::Rune r = utf8::decode(s, i);
    if (r.valid && !isC1(r.code)) {
      out.append(s, i, r.size);
    } else {
      utf8::append(out, utf8::kReplacement);
    }
    i += r.size;
  }
  return out;
}

std::string TerminalBlocks::feed(std::string_view block) {
  held_.append(block);
  const std::size_t whole = wholeCharacters(held_);
  std::string out = forTerminal(std::string_view(held_).substr(0, whole));
  held_.erase(0, whole);
  return out;
}

std::string TerminalBlocks::finish() {
  std::string out = forTerminal(held_);
  held_.clear();
  return out;
}

}  // namespace text

std::string shown(ServiceText form, std::string_view s) {
  return form == ServiceText::Terminal ? text::forTerminal(s) : std::string(s);
}

void writeShown(ServiceText form, BlockWriter& out,
                const std::function<void(BlockWriter&)>& write) {
  if (form == ServiceText::Exact) {
    write(out);
    return;
  }
  text::TerminalBlocks blocks;
  BlockWriter inner([&](std::string_view block) { out.append(blocks.feed(block)); });
  write(inner);
  inner.flush();
  out.append(blocks.finish());
}
