#pragma once

#include <cstddef>
#include <string>

// Reads the lines of a stream whose writer may send anything: each line is
// held only up to a bound, and a longer one is read past, never held, and
// reported as such. A line ends at a line feed; the last one needs none.
class LineReader {
 public:
  // Reads from `fd`; waiting stops early when `wakeFd` becomes readable.
  // A line may hold at most `limit` bytes, its line feed not counted.
  LineReader(int fd, int wakeFd, std::size_t limit);

  enum class Status {
    Line,     // `line` holds the next line, without its line feed
    TooLong,  // the next line was longer than the limit and has been passed
    End,      // the stream ended (or failed) and every line has been handed over
    Woken,    // `wakeFd` became readable; the reader can be asked again
  };

  // Waits for the next line, the end of the stream or the wake descriptor.
  Status next(std::string& line);

 private:
  // Reads what the stream has into the buffer; false at its end or failure.
  bool fill();
  // Hands over a complete line from the buffer when there is one.
  bool takeLine(std::string& line, Status& status);
  // Waits until the stream or the wake descriptor is readable; false when
  // woken.
  bool await();

  int fd_;
  int wakeFd_;
  std::size_t limit_;
  std::string buffer_;       // bytes read; those from start_ on not yet handed over
  std::size_t start_ = 0;    // where the next line starts in buffer_
  std::size_t scanned_ = 0;  // bytes after start_ known to hold no line feed
  bool skipping_ = false;    // inside a line past the limit: drop until its end
  bool ended_ = false;       // the stream has nothing more
};
