#include "api/line_splitter.h"

#include <algorithm>
#include <cstring>
#include <utility>

LineSplitter::LineSplitter(std::size_t initialSize, std::size_t maxSize, OnLine onLine)
    : buffer_(std::make_unique_for_overwrite<char[]>(initialSize)),
      capacity_(initialSize),
      maxSize_(maxSize),
      onLine_(std::move(onLine)) {}

bool LineSplitter::feed(std::string_view piece) {
  if (tooLong_) return false;
  while (!piece.empty()) {
    const void* end = std::memchr(piece.data(), '\n', piece.size());
    if (end == nullptr) return gather(piece);
    const auto n = static_cast<std::size_t>(static_cast<const char*>(end) - piece.data());
    if (pending_ == 0) {
      // The line and its line feed must fit in the largest buffer.
      if (n >= maxSize_) {
        tooLong_ = true;
        return false;
      }
      emit(piece.substr(0, n));
    } else {
      if (!gather(piece.substr(0, n))) return false;
      emit(std::string_view(buffer_.get(), pending_));
      pending_ = 0;
    }
    piece.remove_prefix(n + 1);
  }
  return true;
}

void LineSplitter::finish() {
  if (tooLong_ || pending_ == 0) return;
  emit(std::string_view(buffer_.get(), pending_));
  pending_ = 0;
}

bool LineSplitter::gather(std::string_view part) {
  const std::size_t need = pending_ + part.size();
  // A full largest buffer with no line feed in it can never end the line.
  if (need >= maxSize_) {
    tooLong_ = true;
    return false;
  }
  if (need > capacity_) {
    std::size_t grown = capacity_;
    while (grown < need) grown = std::min(std::max<std::size_t>(grown * 2, 1), maxSize_);
    auto bigger = std::make_unique_for_overwrite<char[]>(grown);
    std::memcpy(bigger.get(), buffer_.get(), pending_);
    buffer_ = std::move(bigger);
    capacity_ = grown;
  }
  std::memcpy(buffer_.get() + pending_, part.data(), part.size());
  pending_ = need;
  return true;
}

void LineSplitter::emit(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  onLine_(line);
}
