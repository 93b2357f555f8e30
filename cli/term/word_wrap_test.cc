#include "term/word_wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds `pieces` in turn and finishes.
std::string wrapped(std::size_t width, const std::vector<std::string>& pieces) {
  WordWrap wrap(width);
  std::string out;
  for (const std::string& p : pieces) out += wrap.feed(p);
  return out + wrap.finish();
}

TEST(WordWrapTest, BreaksAtWordBoundariesToTheWidth) {
  struct {
    std::size_t width;
    std::vector<std::string> pieces;
    std::string shown;
  } cases[] = {
      {0, {"no window: ", "as it comes\t\n  "}, "no window: as it comes\t\n  "},
      {10, {"the quick brown fox"}, "the quick\nbrown fox"},
      {10, {"the qu", "ick bro", "wn f", "ox"}, "the quick\nbrown fox"},  // cut anywhere
      {9, {"the quick brown"}, "the quick\nbrown"},                       // a line filled exactly
      {10, {"abc\ndefgh ijk"}, "abc\ndefgh ijk"},                         // a line end starts over
      {20, {"hi   \nthere"}, "hi\nthere"},  // spaces before a line end show nothing
      {20, {"list:\n  - one\n  - two"}, "list:\n  - one\n  - two"},  // indentation stays
      {10, {"one  two   three"}, "one  two\nthree"},                 // spaces inside a line stay
      // Wide characters take two columns, combining marks none.
      {10, {"日本語 日本語"}, "日本語\n日本語"},
      {7, {"ab 日本"}, "ab 日本"},
      {5, {"e\u0301e\u0301e\u0301e\u0301e\u0301 x"}, "e\u0301e\u0301e\u0301e\u0301e\u0301\nx"},
      // Tab stops every 8 columns.
      {12, {"a\tb\tcdef"}, "a\tb\ncdef"},
      // A word wider than the window is not cut: a line of its own.
      {5, {"see abcdefghij ok"}, "see\nabcdefghij\nok"},
      {5, {"abcdefghij"}, "abcdefghij"},
      // The terminal's own wrapping leaves the cursor after it: a short
      // word goes on there.
      {8, {"go https://example.com/a ok"}, "go\nhttps://example.com/a ok"},
      {4, {"ab 日本語x yz"}, "ab\n日本語x\nyz"},
      {6, {"a\n  abcdefgh"}, "a\n  abcdefgh"},  // after its line's indentation
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wrapped(c.width, c.pieces), c.shown) << c.pieces.front();
  }
}

TEST(WordWrapTest, WrappedLinesGoOnAtTheHangingIndent) {
  struct {
    std::size_t width, hang;
    std::string text, shown;
  } cases[] = {
      {20, 5, "  1  hall light           on\n", "  1  hall light\n     on\n"},
      {16, 5, "  1  the long hall light on\n", "  1  the long\n     hall light\n     on\n"},
      {10, 5, "ab cdefghij", "ab\ncdefghij"},  // the word would not fit after the indent
      {0, 5, "  1  hall light on", "  1  hall light on"},
      {10, 2, "one\ntwo three four", "one\ntwo three\n  four"},  // only lines it wraps
  };
  for (const auto& c : cases) EXPECT_EQ(::wrapped(c.text, c.width, c.hang), c.shown) << c.text;
  EXPECT_EQ(
      wrappedUnderIndent("Usage:\n  vumo do \"<command>\"  send one\nSends one command.\n", 16),
      "Usage:\n  vumo do\n    \"<command>\"\n    send one\nSends one\ncommand.\n");
}

TEST(WordWrapTest, ShowsWhatIsPlacedAtOnceAndHoldsOnlyTheLastWord) {
  WordWrap wrap(40);
  EXPECT_EQ(wrap.feed("Let me check "), "Let me check");
  EXPECT_EQ(wrap.flush(), " ");  // before a tool notice
  wrap.lineEnded();              // the notice ended the line
  EXPECT_EQ(wrap.feed("Found it. A bike costs"), "Found it. A bike");
  EXPECT_EQ(wrap.feed(" 84 rupees, about twelve minutes"), " costs 84 rupees, about\ntwelve");
  EXPECT_EQ(wrap.finish(), " minutes");
  EXPECT_EQ(wrap.feed(" Done. "), " Done.");
  EXPECT_EQ(wrap.finish(), "");  // the spaces at the end show nothing
}

TEST(WordWrapTest, ASpaceThatFillsTheLineIsKeptAcrossAFlush) {
  WordWrap wrap(10);
  EXPECT_EQ(wrap.feed("abcdefghi "), "abcdefghi");
  EXPECT_EQ(wrap.flush(), " ");  // the tenth column
  EXPECT_EQ(wrap.feed("x "), "\nx");
}

TEST(WordWrapTest, AWordWiderThanTheWindowGoesOutAsItComes) {
  WordWrap wrap(8);
  EXPECT_EQ(wrap.feed("go https://exa"), "go\nhttps://exa");
  // 21 columns end in column 5 of the third line: " ok" fills it, and
  // one more letter does not fit.
  EXPECT_EQ(wrap.feed("mple.com/a ok a "), "mple.com/a ok\na");
  EXPECT_EQ(wrap.finish(), "");
}

}  // namespace
