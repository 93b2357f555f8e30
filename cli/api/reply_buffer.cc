#include "api/reply_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/huge_pages.h"

namespace {

// A body that needs this much room goes to a mapping of its own; below it
// the heap is as cheap and wastes nothing.
constexpr std::size_t kMapFrom = huge_pages::kSize;
constexpr std::size_t kFirstRoom = 16 * 1024;

}  // namespace

ReplyBuffer::ReplyBuffer(std::size_t bound) : bound_(bound) {}

ReplyBuffer::~ReplyBuffer() { clear(); }

ReplyBuffer::ReplyBuffer(ReplyBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      bound_(other.bound_),
      mapped_(std::exchange(other.mapped_, 0)) {}

ReplyBuffer& ReplyBuffer::operator=(ReplyBuffer&& other) noexcept {
  if (this != &other) {
    clear();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    bound_ = other.bound_;
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

void ReplyBuffer::clear() {
  if (mapped_ > 0) {
    huge_pages::unmap(data_, mapped_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = capacity_ = mapped_ = 0;
}

void ReplyBuffer::expect(std::size_t n) { reserve(std::min(n, bound_)); }

bool ReplyBuffer::append(std::string_view piece) {
  const std::size_t taken = std::min(piece.size(), bound_ - size_);
  if (taken > 0) {
    if (size_ + taken > capacity_) {
      reserve(std::min(std::max({size_ + taken, 2 * capacity_, kFirstRoom}), bound_));
    }
    std::memcpy(data_ + size_, piece.data(), taken);
    size_ += taken;
  }
  return taken == piece.size();
}

void ReplyBuffer::reserve(std::size_t n) {
  if (n <= capacity_) return;
  if (n >= kMapFrom && mapped_ == 0) {
    // Room up to the bound at once: the address space costs nothing until
    // touched, and the body never has to move again.
    const std::size_t length = huge_pages::roundUp(bound_);
    if (char* mapped = huge_pages::map(length)) {
      if (size_ > 0) std::memcpy(mapped, data_, size_);
      std::free(data_);
      data_ = mapped;
      capacity_ = length;
      mapped_ = length;
      return;
    }
  }
  if (mapped_ > 0) return;  // already holds the bound
  // realloc moves large blocks by remapping their pages, not by copying.
  void* grown = std::realloc(data_, n);
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  capacity_ = n;
}
