/*
 * Checks how chat reads its command line: parseChatWords joins the words with single spaces, trims
 * white space from both ends, and takes --new and --events only from the flags; toolNotice
 * brackets a tool name, dimmed when colour is on.
 */
#include "commands/chat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

TEST(ChatTest, JoinsTheWordsAndReadsTheFlags) {
  struct {
    Words words;
    Words flags;
    std::string message;
    Start start;
    Feed feed;
  } cases[] = {
      {{"book", "a", "ride"}, {"--new"}, "book a ride", Start::Fresh, Feed::Reply},
      {{"hi"}, {"--events", "--new", "--events"}, "hi", Start::Fresh, Feed::Events},
      {{"--new", "-h"}, {}, "--new -h", Start::Continue, Feed::Reply},
      {{"  spaced ", "\tout\u00a0"}, {}, "spaced  \tout", Start::Continue, Feed::Reply},
      {{"a", "", "b"}, {}, "a  b", Start::Continue, Feed::Reply},
      {{}, {"--new"}, "", Start::Fresh, Feed::Reply},
      {{"   "}, {}, "", Start::Continue, Feed::Reply},
  };
  for (const auto& c : cases) {
    Invocation in;
    in.words = c.words;
    // Flags go in through flags.add, apart from the words, so "--new -h" among the words stays
    // message text; an empty word still takes its separator ("a  b"), and a no-break space at an
    // end is trimmed too.
    for (const std::string& f : c.flags) in.flags.add(f);
    const ChatWords w = parseChatWords(in);
    EXPECT_EQ(w.message, c.message);
    EXPECT_EQ(w.startAs, c.start) << c.message;
    EXPECT_EQ(w.feed, c.feed) << c.message;
  }
}

TEST(ChatTest, ToolNoticeIsDimmedInBracketsUnlessColourIsOff) {
  EXPECT_EQ(toolNotice("rides", Colour::On), "\x1b[2m[rides]\x1b[0m\n");
  EXPECT_EQ(toolNotice("", Colour::On), "\x1b[2m[]\x1b[0m\n");
  EXPECT_EQ(toolNotice("rides", Colour::Off), "[rides]\n");
}

}  // namespace
