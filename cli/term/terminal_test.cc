#include "term/terminal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(ForTerminalTest, ShowsControlCharactersAndKeepsTheRest) {
  struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"Living room", "Living room"},
      {"a\nb\tc", "a\nb\tc"},                        // line feed and tab act as text
      {"\x1b[2Jgone", "^[[2Jgone"},                  // clear screen
      {"\x1b]0;title\x07", "^[]0;title^G"},          // window title, BEL-ended
      {"\x1b]52;c;aGk=\x1b\\", "^[]52;c;aGk=^[\\"},  // clipboard, ST-ended
      {"over\rwrite", "over^Mwrite"},                // carriage return
      {"\0\x01\x08\x0b\x0c\x1f"s, "^@^A^H^K^L^_"},
      {"del\x7f", "del^?"},
      {"\u0080\u009b2J\u009f", "\uFFFD\uFFFD2J\uFFFD"},  // C1, as characters
      {"\u00a0K\u00fcche \u092c\U0001F642", "\u00a0K\u00fcche \u092c\U0001F642"},
      {"\x9bK", "\uFFFDK"},  // a lone byte: CSI on 8-bit terminals
      {"\xc2", "\uFFFD"},    // a cut character
      {"\xe2\x82x", "\uFFFD\uFFFDx"},
      {"\xc0\xaf\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},  // overlong, surrogate
      {"^[ stays", "^[ stays"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::forTerminal(c.in), c.out) << c.in;
}

// Cut at every place, a text comes out as it does whole: a cut character
// waits for the rest instead of showing as damaged.
TEST(TerminalBlocksTest, MatchesTheWholeTextWhereverItIsCut) {
  const std::string texts[] = {
      "K\u00fcche \U0001F642 \u092c\u0948\x1b[2J\u009b",
      "\xf0\x9f\x99",  // cut for good: damaged only once the blocks end
      "\xe2\x82x\xff\x82",
  };
  for (const std::string& t : texts) {
    for (std::size_t cut = 0; cut <= t.size(); ++cut) {
      for (std::size_t cut2 = cut; cut2 <= t.size(); ++cut2) {
        text::TerminalBlocks blocks;
        std::string shown = blocks.feed(t.substr(0, cut));
        shown += blocks.feed(t.substr(cut, cut2 - cut));
        shown += blocks.feed(t.substr(cut2));
        shown += blocks.finish();
        EXPECT_EQ(shown, text::forTerminal(t)) << t << " cut at " << cut << ", " << cut2;
      }
    }
  }
}

TEST(TerminalBlocksTest, HoldsOnlyWhatCouldStillBecomeACharacter) {
  text::TerminalBlocks blocks;
  EXPECT_EQ(blocks.feed("a\xe2\x82"), "a");
  EXPECT_EQ(blocks.feed("\xac\x82"), "\u20ac\uFFFD");
  EXPECT_EQ(blocks.feed("\xf0"), "");
  EXPECT_EQ(blocks.finish(), "\uFFFD");
  EXPECT_EQ(blocks.finish(), "");
}

}  // namespace
