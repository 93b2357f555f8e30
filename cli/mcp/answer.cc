#include "mcp/answer.h"

#include <utility>

#include "mcp/rpc.h"

namespace mcp {

void BatchAnswers::expect() {
  std::lock_guard lock(mutex_);
  ++pending_;
}

void BatchAnswers::add(std::string line, std::string_view id) {
  std::unique_lock lock(mutex_);
  const auto fits = [&](const std::string& l) { return bytes_ + l.size() + 1 <= kLineLimit; };
  if (!fits(line)) {
    line = errorLine(id, RpcCode::InternalError,
                     "Internal error: the batch's answers would pass 8 MiB; send this request "
                     "again on its own");
  }
  // A batch holds at most kBatchLimit messages, so the errors fit beside
  // what came before unless the client made its ids huge: then the answer
  // is left out rather than the line made longer than a client reads.
  if (fits(line)) {
    bytes_ += line.size() + 1;
    lines_.push_back(std::move(line));
  }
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

Answer::Answer(Outbox& out, std::shared_ptr<BatchAnswers> batch, std::string id)
    : out_(&out), batch_(std::move(batch)) {
  if (batch_) id_ = std::move(id);
}

bool Answer::send(std::string line, const std::function<bool()>& wanted) const {
  if (!batch_) return out_ != nullptr && out_->send(std::move(line), wanted);
  if (wanted && !wanted()) {
    batch_->drop();
    return false;
  }
  batch_->add(std::move(line), id_);
  return true;
}

void Answer::skip() const {
  if (batch_) batch_->drop();
}

}  // namespace mcp
