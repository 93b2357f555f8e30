#include "mcp/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Read in pieces of this size: a few system calls for a large message
// without a large buffer for small ones.
constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

LineReader::LineReader(int fd, int wakeFd, std::size_t limit)
    : fd_(fd), wakeFd_(wakeFd), limit_(limit) {}

LineReader::Status LineReader::next(std::string& line) {
  for (;;) {
    Status status;
    if (takeLine(line, status)) return status;
    if (ended_) {
      // The last line had no line feed.
      const bool pending = buffer_.size() > start_ || skipping_;
      const bool tooLong = skipping_;
      line.assign(buffer_, start_);
      buffer_.clear();
      start_ = 0;
      scanned_ = 0;
      skipping_ = false;
      if (!pending) return Status::End;
      if (tooLong) line.clear();
      return tooLong ? Status::TooLong : Status::Line;
    }
    if (!await()) return Status::Woken;
    if (!fill()) ended_ = true;
  }
}

bool LineReader::takeLine(std::string& line, Status& status) {
  const char* base = buffer_.data() + start_;
  const std::size_t held = buffer_.size() - start_;
  const void* found = std::memchr(base + scanned_, '\n', held - scanned_);
  if (found == nullptr) {
    if (skipping_ || held > limit_) {
      // The rest of a line past the limit is never kept.
      skipping_ = true;
      buffer_.clear();
      start_ = 0;
      scanned_ = 0;
    } else {
      scanned_ = held;
    }
    return false;
  }
  const auto end = static_cast<std::size_t>(static_cast<const char*>(found) - base);
  if (skipping_ || end > limit_) {
    status = Status::TooLong;
    line.clear();
  } else {
    status = Status::Line;
    line.assign(base, end);
  }
  skipping_ = false;
  start_ += end + 1;
  scanned_ = 0;
  return true;
}

bool LineReader::fill() {
  // Lines already handed over make room at the front, once they are most
  // of the buffer: each byte is moved at most about once.
  if (start_ > 0 && start_ >= buffer_.size() - start_) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  const std::size_t had = buffer_.size();
  buffer_.resize(had + kPiece);
  ssize_t n;
  do {
    n = ::read(fd_, buffer_.data() + had, kPiece);
  } while (n < 0 && errno == EINTR);
  buffer_.resize(had + (n > 0 ? static_cast<std::size_t>(n) : 0));
  return n > 0;
}

bool LineReader::await() {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, wakeFd_ >= 0 ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) {
      // A signal's handler may have written to the wake descriptor.
      continue;
    }
    if (n < 0) return true;  // the read then names the failure as the end
    if (wakeFd_ >= 0 && fds[1].revents != 0) return false;
    return true;
  }
}
