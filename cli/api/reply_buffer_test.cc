#include "api/reply_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace {

// `size` bytes that differ from one position to the next, so that a piece
// copied to the wrong place shows.
std::string patterned(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

// Fed to a buffer of bound 8 MiB in pieces of `piece` bytes, with the
// length announced or not: the bound's worth is kept byte for byte, and
// only a body past the bound is refused.
TEST(ReplyBufferTest, KeepsBodiesUpToTheBoundWhateverTheirSizeAndPieces) {
  constexpr std::size_t kBound = 8 * 1024 * 1024;
  struct {
    std::size_t size;
    std::size_t piece;
    std::optional<std::size_t> announced;
  } cases[] = {
      {0, 1, std::nullopt},
      {1, 1, 1},
      {5000, 7, std::nullopt},
      {3 * 1024 * 1024 + 5, 16384, std::nullopt},
      {kBound, 131072, kBound},
      {kBound, 100000, std::nullopt},
      {kBound + 1, 16384, kBound},
      {kBound + 3, 65536, kBound + 3},
      {kBound + 5, kBound + 5, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string body = patterned(c.size);
    ReplyBuffer buffer(kBound);
    if (c.announced) buffer.expect(*c.announced);
    bool fits = true;
    for (std::size_t at = 0; at < body.size(); at += c.piece) {
      fits = buffer.append(std::string_view(body).substr(at, c.piece)) && fits;
    }
    EXPECT_EQ(fits, c.size <= kBound) << c.size;
    EXPECT_EQ(buffer.size(), std::min(c.size, kBound)) << c.size;
    EXPECT_TRUE(buffer.view() == std::string_view(body).substr(0, kBound)) << c.size;
  }
}

TEST(ReplyBufferTest, MovesAndClears) {
  const std::string body = patterned(3 * 1024 * 1024);
  ReplyBuffer small(100);
  EXPECT_FALSE(small.append(body));
  EXPECT_EQ(small.view(), body.substr(0, 100));

  ReplyBuffer big(body.size());
  EXPECT_TRUE(big.append(body));
  ReplyBuffer moved(std::move(big));
  EXPECT_TRUE(moved.view() == body);
  small = std::move(moved);
  EXPECT_TRUE(small.view() == body);
  // What it holds after a move is the other side's bound and bytes.
  EXPECT_FALSE(small.append("x"));

  small.clear();
  EXPECT_TRUE(small.empty());
  EXPECT_TRUE(small.append("again"));
  EXPECT_EQ(small.view(), "again");
}

}  // namespace
