#include "mcp/answer.h"

#include <utility>

namespace mcp {

void BatchAnswers::expect() {
  std::lock_guard lock(mutex_);
  ++pending_;
}

void BatchAnswers::add(std::string line) {
  std::unique_lock lock(mutex_);
  lines_.push_back(std::move(line));
  settleOne(lock);
}

void BatchAnswers::drop() {
  std::unique_lock lock(mutex_);
  settleOne(lock);
}

void BatchAnswers::settleOne(std::unique_lock<std::mutex>& lock) {
  if (--pending_ > 0 || lines_.empty()) return;
  std::string array = "[";
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) array += ',';
    array += lines_[i];
  }
  array += ']';
  lines_.clear();
  // The send may wait for room; nothing else needs this lock by now.
  lock.unlock();
  out_.send(std::move(array));
}

Answer::Answer(Outbox& out, std::shared_ptr<BatchAnswers> batch)
    : out_(&out), batch_(std::move(batch)) {}

bool Answer::send(std::string line, const std::function<bool()>& wanted) const {
  if (!batch_) return out_ != nullptr && out_->send(std::move(line), wanted);
  if (wanted && !wanted()) {
    batch_->drop();
    return false;
  }
  batch_->add(std::move(line));
  return true;
}

void Answer::skip() const {
  if (batch_) batch_->drop();
}

}  // namespace mcp
