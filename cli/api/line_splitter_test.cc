#include "api/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Split {
  std::vector<std::string> lines;
  LineSplitter splitter;

  Split(std::size_t initial, std::size_t max)
      : splitter(initial, max, [this](std::string_view line) { lines.emplace_back(line); }) {}
};

// The lines of `pieces` fed in turn, and of the same bytes fed one by one.
std::vector<std::string> linesOf(const std::vector<std::string>& pieces, bool byteByByte = false) {
  Split s(4, 1024);
  for (const std::string& p : pieces) {
    if (byteByByte) {
      for (char c : p) EXPECT_TRUE(s.splitter.feed(std::string_view(&c, 1)));
    } else {
      EXPECT_TRUE(s.splitter.feed(p));
    }
  }
  s.splitter.finish();
  return s.lines;
}

using Lines = std::vector<std::string>;

TEST(LineSplitterTest, SplitsAtLineFeedsDroppingOneCarriageReturn) {
  struct {
    std::vector<std::string> pieces;
    Lines lines;
  } cases[] = {
      {{"a\nb\n"}, {"a", "b"}},       {{"a\r\nb\r\n"}, {"a", "b"}},
      {{"a\r\r\n"}, {"a\r"}},         {{"a\rb\n"}, {"a\rb"}},
      {{"\n\r\n\n"}, {"", "", ""}},   {{"last"}, {"last"}},
      {{"last\r"}, {"last"}},         {{"da", "ta: 1\r", "\nx", "y\n"}, {"data: 1", "xy"}},
      {{"a\n", "", "b"}, {"a", "b"}}, {{}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(linesOf(c.pieces), c.lines);
    EXPECT_EQ(linesOf(c.pieces, true), c.lines);
  }
}

// Lines split across pieces are gathered whole however far they outgrow
// the initial buffer, and a line that fits the largest one still counts
// when it arrives a byte at a time.
TEST(LineSplitterTest, JoinsLinesSplitAcrossPiecesBeyondTheInitialBuffer) {
  Split s(4, 64);
  EXPECT_TRUE(s.splitter.feed("short\n"));
  EXPECT_TRUE(s.splitter.feed(std::string(10, 'x')));
  EXPECT_TRUE(s.splitter.feed(std::string(10, 'y') + "\nab"));
  EXPECT_TRUE(s.splitter.feed(std::string(40, 'z')));
  EXPECT_TRUE(s.splitter.feed(std::string(18, 'z') + "\n"));
  const std::string last(63, 'w');
  for (char c : last) EXPECT_TRUE(s.splitter.feed(std::string_view(&c, 1)));
  s.splitter.finish();
  EXPECT_EQ(s.lines, (Lines{"short", std::string(10, 'x') + std::string(10, 'y'),
                            "ab" + std::string(58, 'z'), last}));
}

// With a largest buffer of 8 bytes, a line fits when it and its line feed
// take at most 8 bytes; an unfinished line must leave room for its end.
TEST(LineSplitterTest, StopsAtALineThatDoesNotFit) {
  struct {
    std::vector<std::string> pieces;
    bool fits;
    Lines lines;
  } cases[] = {
      {{"1234567\n"}, true, {"1234567"}},        {{"123", "4567\n"}, true, {"1234567"}},
      {{"123456\r\n"}, true, {"123456"}},        {{"1234567"}, true, {"1234567"}},
      {{"ok\n12345678\nnext\n"}, false, {"ok"}}, {{"ok\n1234", "5678\n"}, false, {"ok"}},
      {{"ok\n1234567\r\n"}, false, {"ok"}},      {{"1234", "5678"}, false, {}},
  };
  for (const auto& c : cases) {
    Split s(2, 8);
    bool fed = true;
    for (const std::string& p : c.pieces) fed = fed && s.splitter.feed(p);
    EXPECT_EQ(fed, c.fits) << c.pieces.back();
    s.splitter.finish();
    EXPECT_EQ(s.lines, c.lines) << c.pieces.back();
    if (!c.fits) {
      EXPECT_FALSE(s.splitter.feed("more\n"));
      EXPECT_EQ(s.lines, c.lines);
    }
  }
}

}  // namespace
