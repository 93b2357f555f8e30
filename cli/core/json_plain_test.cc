#include "core/json_plain.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every byte value at every place of the first blocks (and in the tail
// past them) is found by both scans, after a plain run or after another
// byte that needs a look; nothing before it is.
TEST(SkipPlainTest, BothScansFindEveryByteAtEveryPlace) {
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    for (std::size_t at = 0; at < 40; ++at) {
      std::string s(40, 'a');
      s[at] = c;
      const char* const begin = s.data();
      const char* const end = s.data() + s.size();
      const std::size_t want = json::kLooksAt[static_cast<unsigned char>(byte)] ? at : s.size();
      EXPECT_EQ(json::skipPlain(begin, end) - begin, static_cast<std::ptrdiff_t>(want))
          << "byte " << byte << " at " << at;
      EXPECT_EQ(json::skipPlainWords(begin, end) - begin, static_cast<std::ptrdiff_t>(want))
          << "byte " << byte << " at " << at;
      // A later byte that needs a look does not hide an earlier one; a
      // borrow in the word scan only ever marks bytes after the first.
      s[39] = '"';
      const std::size_t first = want < 39 ? want : 39;
      EXPECT_EQ(json::skipPlain(begin, end) - begin, static_cast<std::ptrdiff_t>(first));
      EXPECT_EQ(json::skipPlainWords(begin, end) - begin, static_cast<std::ptrdiff_t>(first));
    }
  }
}

TEST(SkipPlainTest, WhatNeedsALook) {
  for (const char c : {'"', '\\', '<', '>', '&', '\x7F', '\x80', '\xFF', '\0', '\n', '\x1F'}) {
    EXPECT_TRUE(json::kLooksAt[static_cast<unsigned char>(c)]) << int{c};
  }
  for (const char c : {' ', '/', '\'', '=', '~', 'a', '0'}) {
    EXPECT_FALSE(json::kLooksAt[static_cast<unsigned char>(c)]) << c;
  }
}

}  // namespace
