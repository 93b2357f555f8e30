#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mcp/outbox.h"

namespace mcp {

// The responses to the requests of one batch, sent together as one array
// once every request has been answered or dropped; nothing at all when
// none was answered (a batch of notifications, or every call cancelled).
class BatchAnswers {
 public:
  explicit BatchAnswers(Outbox& out) : out_(out) {}

  // One more request will be answered (or dropped) later.
  void expect();
  // The response of one expected request.
  void add(std::string line);
  // One expected request gets no response.
  void drop();

 private:
  void settleOne(std::unique_lock<std::mutex>& lock);

  Outbox& out_;
  std::mutex mutex_;
  std::size_t pending_ = 0;
  std::vector<std::string> lines_;
};

// Where the response to one request goes: standard output on a line of its
// own, or the batch the request came in.
class Answer {
 public:
  Answer() = default;
  Answer(Outbox& out, std::shared_ptr<BatchAnswers> batch);

  // Sends the response `line`, unless `wanted` (when given) says it is no
  // longer wanted; false when it was not sent.
  bool send(std::string line, const std::function<bool()>& wanted = nullptr) const;

  // There will be no response.
  void skip() const;

  // True when the request came in a batch.
  bool batched() const { return batch_ != nullptr; }

 private:
  Outbox* out_ = nullptr;
  std::shared_ptr<BatchAnswers> batch_;
};

}  // namespace mcp
