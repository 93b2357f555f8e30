/*
 * Checks escapeSegment, which percent-encodes a string as one URL path segment.
 */
#include "commands/memory.h"

#include <gtest/gtest.h>

namespace {

TEST(EscapeSegment, KeepsUnreservedBytes) {
  EXPECT_EQ(escapeSegment("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(escapeSegment(""), "");
}

TEST(EscapeSegment, EncodesEveryOtherByteInUpperCaseHex) {
  EXPECT_EQ(escapeSegment("7?x"), "7%3Fx");
  EXPECT_EQ(escapeSegment("a b"), "a%20b");
  // The slash is encoded, so "../devices" stays a single segment, while its dots, being
  // unreserved, pass unchanged.
  EXPECT_EQ(escapeSegment("../devices"), "..%2Fdevices");
  EXPECT_EQ(escapeSegment("#%+&=;:@!*'()$,"), "%23%25%2B%26%3D%3B%3A%40%21%2A%27%28%29%24%2C");
  EXPECT_EQ(escapeSegment(std::string("\0\x1f\x7f", 3)), "%00%1F%7F");
  // Multi-byte characters and stray high bytes: each byte on its own.
  EXPECT_EQ(escapeSegment("é"), "%C3%A9");
  EXPECT_EQ(escapeSegment("\xff"), "%FF");
}

}  // namespace
