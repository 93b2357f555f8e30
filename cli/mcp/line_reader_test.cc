/*
 * Drives LineReader through a real pipe while a writer thread feeds it in pieces of a chosen size,
 * so lines, over-long lines and a last line without a line feed must come out the same whatever
 * sizes the reads return. readAll collects every status and line up to End. The last test uses a
 * second pipe as the wake descriptor.
 */
#include "mcp/line_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct Read {
  LineReader::Status status;
  std::string line;
  bool operator==(const Read&) const = default;
};

// Everything a reader with `limit` hands over for `input` written to a pipe
// in pieces of `piece` bytes.
std::vector<Read> readAll(const std::string& input, std::size_t limit, std::size_t piece) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    for (std::size_t at = 0; at < input.size(); at += piece) {
      const std::string_view part = std::string_view(input).substr(at, piece);
      EXPECT_EQ(::write(fds[1], part.data(), part.size()), static_cast<ssize_t>(part.size()));
    }
    ::close(fds[1]);
  });
  LineReader reader(fds[0], -1, limit);
  std::vector<Read> got;
  std::string line;
  // Passing -1 as the wake descriptor means Woken cannot occur, so every status other than End is
  // recorded.
  for (LineReader::Status s; (s = reader.next(line)) != LineReader::Status::End;) {
    got.push_back({s, line});
  }
  writer.join();
  ::close(fds[0]);
  return got;
}

constexpr auto kLine = LineReader::Status::Line;
constexpr auto kTooLong = LineReader::Status::TooLong;

TEST(LineReader, CutsLinesWhateverThePiecesAndPassesLongOnesWithoutHoldingThem) {
  // With a limit of 10, the ten x's fit exactly and the eleven y's are one byte over, giving
  // TooLong. The 100000 z's are longer than a 64 KiB read, so they are dropped while they are
  // still arriving.
  const std::string input = "ab\n\n" + std::string(10, 'x') + "\n" + std::string(11, 'y') +
                            "\nok\n" + std::string(100000, 'z') + "\nlast";
  const std::vector<Read> expected = {
      {kLine, "ab"},  {kLine, ""},     {kLine, std::string(10, 'x')}, {kTooLong, ""}, {kLine, "ok"},
      {kTooLong, ""}, {kLine, "last"},
  };
  for (std::size_t piece : {1, 3, 7, 64 * 1024, 1 << 20}) {
    EXPECT_EQ(readAll(input, 10, piece), expected) << "pieces of " << piece;
  }
}

TEST(LineReader, ALongLastLineWithoutLineEndIsTooLong) {
  EXPECT_EQ(readAll(std::string(20, 'x'), 10, 4), (std::vector<Read>{{kTooLong, ""}}));
  EXPECT_EQ(readAll("", 10, 4), std::vector<Read>{});
}

TEST(LineReader, TheWakeDescriptorEndsAWait) {
  int input[2];
  int wake[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::pipe(wake), 0);
  LineReader reader(input[0], wake[0], 10);
  ASSERT_EQ(::write(input[1], "one\ntw", 6), 6);
  std::string line;
  EXPECT_EQ(reader.next(line), kLine);
  EXPECT_EQ(line, "one");
  // The wake wins over input that is waiting too.
  ASSERT_EQ(::write(wake[1], "x", 1), 1);
  ASSERT_EQ(::write(input[1], "o\n", 2), 2);
  // The rest of "two" is already waiting in the pipe, but poll finds the wake descriptor readable
  // too, and await checks it first.
  EXPECT_EQ(reader.next(line), LineReader::Status::Woken);
  for (int fd : {input[0], input[1], wake[0], wake[1]}) ::close(fd);
}

}  // namespace
