#pragma once

#include <cstddef>
#include <string_view>

// The bytes of one reply body, up to a fixed bound. Room is taken as the
// body arrives, or at once for a reply that announced its length, and is
// never zero-filled. A body of megabytes is kept in memory backed by huge
// pages where the system offers them: touching 8 MiB one 4 KiB page at a
// time costs several times more than receiving it, above all on virtual
// machines, where every page fault is a trip through the hypervisor.
class ReplyBuffer {
 public:
  explicit ReplyBuffer(std::size_t bound);
  ~ReplyBuffer();
  ReplyBuffer(ReplyBuffer&& other) noexcept;
  ReplyBuffer& operator=(ReplyBuffer&& other) noexcept;
  ReplyBuffer(const ReplyBuffer&) = delete;
  ReplyBuffer& operator=(const ReplyBuffer&) = delete;

  // Takes room for a body of `n` bytes in all (at most the bound), so that
  // it arrives without the buffer moving.
  void expect(std::size_t n);

  // Appends as much of `piece` as the bound leaves room for; false when
  // some of it did not fit.
  bool append(std::string_view piece);

  // Drops the bytes and gives their memory back.
  void clear();

  std::string_view view() const { return {data_, size_}; }
  operator std::string_view() const { return view(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  // Makes room for `n` bytes in all; n <= bound_.
  void reserve(std::size_t n);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t bound_;
  std::size_t mapped_ = 0;  // length of the mapping holding data_; 0: on the heap
};
