#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Output gathered in one fixed block and handed to a sink whenever the
// block is full, so that output of any size costs the same memory and
// reaches its destination in a few large writes.
class BlockWriter {
 public:
  static constexpr std::size_t kSize = 64 * 1024;
  // A piece at least this long goes to the sink as it is, without a copy.
  static constexpr std::size_t kDirect = kSize / 4;

  using Sink = std::function<void(std::string_view block)>;

  explicit BlockWriter(Sink sink) : sink_(std::move(sink)) {}
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Adds `s` after what is written so far.
  void append(std::string_view s) {
    if (s.empty()) return;
    if (s.size() >= kDirect) {
      flush();
      sink_(s);
      return;
    }
    std::memcpy(room(s.size()), s.data(), s.size());
    cursor_ += s.size();
  }

  // Hands on everything written so far.
  void flush() {
    if (cursor_ != block_)
      sink_(std::string_view(block_, static_cast<std::size_t>(cursor_ - block_)));
    cursor_ = block_;
  }

  // For writers that fill the block themselves: at least `n` (at most
  // kSize) free bytes at the returned cursor; write there, then `advance`.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(block_ + kSize - cursor_) < n) flush();
    return cursor_;
  }
  char* cursor() const { return cursor_; }
  char* end() { return block_ + kSize; }
  void advance(char* to) { cursor_ = to; }

 private:
  char block_[kSize];
  char* cursor_ = block_;
  Sink sink_;
};

// What `write` puts into a BlockWriter, gathered into one string: for a
// face that needs the whole text at once, and for small results.
inline std::string collect(const std::function<void(BlockWriter&)>& write) {
  std::string text;
  BlockWriter out([&](std::string_view block) { text.append(block); });
  write(out);
  out.flush();
  return text;
}

// The same, gathered only while it fits in `limit` bytes: none past them.
// What comes after the limit is dropped as it is written, so that output
// far larger than the limit costs no more memory than the limit.
inline std::optional<std::string> collectWithin(std::size_t limit,
                                                const std::function<void(BlockWriter&)>& write) {
  std::string text;
  bool over = false;
  BlockWriter out([&](std::string_view block) {
    over = over || block.size() > limit - text.size();
    if (!over) text.append(block);
  });
  write(out);
  out.flush();
  if (over) return std::nullopt;
  return text;
}
