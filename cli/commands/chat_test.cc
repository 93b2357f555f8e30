#include "commands/chat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

TEST(ChatTest, ParsesWordsAndTheNewSwitch) {
  struct {
    Words words;
    std::string message;
    Start start;
  } cases[] = {
      {{"book", "--new", "a", "ride"}, "book a ride", Start::Fresh},
      {{"--new", "hi", "--new"}, "hi", Start::Fresh},
      {{"--new hello"}, "--new hello", Start::Continue},
      {{"--new=1", "--New", "x"}, "--new=1 --New x", Start::Continue},
      {{"  spaced ", "\tout\u00a0"}, "spaced  \tout", Start::Continue},
      {{"a", "", "b"}, "a  b", Start::Continue},
      {{"--new"}, "", Start::Fresh},
      {{"   "}, "", Start::Continue},
      {{}, "", Start::Continue},
  };
  for (const auto& c : cases) {
    const ChatWords w = parseChatWords(c.words);
    EXPECT_EQ(w.message, c.message);
    EXPECT_EQ(w.startAs, c.start) << c.message;
  }
}

TEST(ChatTest, ToolNoticeIsDimmedInBracketsUnlessColourIsOff) {
  EXPECT_EQ(toolNotice("rides", Colour::On), "\x1b[2m[rides]\x1b[0m\n");
  EXPECT_EQ(toolNotice("", Colour::On), "\x1b[2m[]\x1b[0m\n");
  EXPECT_EQ(toolNotice("rides", Colour::Off), "[rides]\n");
}

}  // namespace
