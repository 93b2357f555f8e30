#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/answer.h"
#include "mcp/arguments.h"
#include "mcp/tools.h"

namespace mcp {

// One tool call, checked and waiting for a worker.
struct Job {
  std::string id;  // the request's id, as its exact JSON text
  const Tool* tool = nullptr;
  Arguments args;
  std::string progressToken;  // its exact JSON text; empty when none was asked for
  bool modern = false;        // answered as the stateless revision answers
  Answer answer;              // where the response goes
  Shape shape = Shape::Full;  // what the client's revision has of a result
};

// A call being run: its job and whether it has been cancelled.
struct Running {
  Job job;
  std::shared_ptr<std::atomic<bool>> cancelled;
};

}  // namespace mcp

// The tool calls read and waiting their turn, handed from the thread that
// reads standard input to the workers that run them, in order, and the
// calls being run, so that a cancellation finds its call wherever it is.
// It holds a bounded number of bytes: past that, the reader waits, and so
// does the client.
class Inbox {
 public:
  // Holds at most about `capacity` bytes of jobs.
  explicit Inbox(std::size_t capacity) : capacity_(capacity) {}

  // Queues `job`, waiting while the inbox is full; false once closed or
  // abandoned.
  bool put(mcp::Job job);

  // The next job in order, waiting for one, now counted as running until
  // done(); none once closed and drained, or abandoned. A job cancelled
  // while queued is skipped, its answer told so.
  std::optional<mcp::Running> take();

  // The run taken by take() has ended.
  void done(const mcp::Running& run);

  // Cancels the queued or running calls whose id text is `id`.
  void cancel(std::string_view id);

  // No more jobs will come: take() hands over the rest, then none.
  void close();

  // Everything queued is dropped, every running call cancelled, and every
  // wait ends at once.
  void abandon();

  // Waits until, closed or abandoned, nothing is queued or running, at
  // most until `deadline`; true when so.
  bool waitIdle(std::chrono::steady_clock::time_point deadline);

 private:
  struct Entry {
    mcp::Running run;
    std::size_t cost = 0;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Entry> queue_;
  std::list<std::shared_ptr<std::atomic<bool>>> runningFlags_;
  std::list<std::string> runningIds_;  // beside runningFlags_, in the same order
  std::size_t capacity_;
  std::size_t held_ = 0;      // the cost of what is queued
  std::size_t skipping_ = 0;  // cancelled jobs being told to their answers
  bool closed_ = false;
  bool abandoned_ = false;
};
