#include "term/columns.h"

#include <gtest/gtest.h>

namespace {

TEST(ColumnsTest, WideCharactersTakeTwoAndCombiningMarksNone) {
  struct {
    char32_t c;
    int columns;
  } cases[] = {
      {U'a', 1},          {U'\u00e9', 1}, {U'\u20b9', 1},  // ASCII, Latin, the rupee sign
      {U'\u4e2d', 2},     {U'\uac00', 2}, {U'\uff21', 2},  // CJK, Hangul, fullwidth A
      {U'\U0001f600', 2},                                  // an emoji
      {U'\u0301', 0},     {U'\u200b', 0},                  // a combining acute, zero width space
  };
  for (const auto& c : cases) EXPECT_EQ(columns(c.c), c.columns) << static_cast<int>(c.c);
}

}  // namespace
