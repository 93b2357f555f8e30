#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/outbox.h"

namespace mcp {

// The most messages a batch may hold; a longer one is refused whole before
// any of it runs. Refused, not cut: answering part of it would still run
// every call in it, only to throw answers away, and a client told at once
// can split it. A thousand requests' answers come near the line bound
// already (the tool list alone is several KiB).
inline constexpr std::size_t kBatchLimit = 1000;

// The responses to the requests of one batch, sent together as one array
// once every request has been answered or dropped; nothing at all when
// none was answered (a batch of notifications, or every call cancelled).
// The array is bounded like any line: a response that would take it past
// the bound is replaced by a short error that tells the client to send
// that request again on its own.
class BatchAnswers {
 public:
  explicit BatchAnswers(Outbox& out) : out_(out) {}

  // One more request will be answered (or dropped) later.
  void expect();
  // The response `line` of one expected request, whose id's text is `id`.
  void add(std::string line, std::string_view id);
  // One expected request gets no response.
  void drop();

 private:
  void settleOne(std::unique_lock<std::mutex>& lock);

  Outbox& out_;
  std::mutex mutex_;
  std::size_t pending_ = 0;
  std::vector<std::string> lines_;
  std::size_t bytes_ = 2;  // the array's text: its brackets, lines and commas
};

// Where the response to one request goes: standard output on a line of its
// own, or the batch the request came in.
class Answer {
 public:
  Answer() = default;
  // The answer to request `id` (its exact JSON text).
  Answer(Outbox& out, std::shared_ptr<BatchAnswers> batch, std::string id);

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
  std::string id_;  // kept for a batch, whose array may have no room for the answer
};

}  // namespace mcp
