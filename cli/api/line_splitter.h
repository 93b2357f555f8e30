#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

// Cuts a byte stream that arrives in pieces into lines. A line ends at a
// line feed, with one carriage return before it dropped; the last line
// needs no line feed. Lines that arrive whole inside one piece are handed
// on in place; only a line split across pieces is gathered in the buffer,
// which starts at the initial size and doubles up to the maximum.
class LineSplitter {
 public:
  using OnLine = std::function<void(std::string_view line)>;

  // Allocates the initial buffer now; a line must fit in `maxSize` bytes
  // counting its line end.
  LineSplitter(std::size_t initialSize, std::size_t maxSize, OnLine onLine);

  // Hands every line completed by `piece` to the callback; false once a
  // line has proved too long, after which nothing more is taken.
  bool feed(std::string_view piece);

  // Hands over the unfinished last line, if any (after a too-long line,
  // nothing).
  void finish();

 private:
  // Adds `part` to the unfinished line; false when the line outgrows the
  // maximum.
  bool gather(std::string_view part);
  void emit(std::string_view line);

  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t maxSize_;
  std::size_t pending_ = 0;  // bytes of the unfinished line in the buffer
  bool tooLong_ = false;
  OnLine onLine_;
};
