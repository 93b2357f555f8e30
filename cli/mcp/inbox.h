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
#include "mcp/turns.h"

namespace mcp {

// One tool call, checked and waiting for a worker.
struct Job {
  std::string id;  // the request's id, as its exact JSON text
  const Tool* tool = nullptr;
  Arguments args;
  std::string progressToken;  // its exact JSON text; empty when none was asked for
  bool modern = false;        // answered as the stateless revision answers
  Turn turn = Turn::Any;      // what it waits for before it starts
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
// A worker is handed only a call whose turn has come (see Turns): a chat
// waiting behind another waits here, not on a worker, and the calls behind
// it that may run go past it. It holds a bounded number of bytes: past
// that, the reader waits, and so does the client.
class Inbox {
 public:
  // Holds at most about `capacity` bytes of jobs.
  explicit Inbox(std::size_t capacity) : capacity_(capacity) {}

  // Queues `job`, waiting while the inbox is full; false once closed or
  // abandoned.
  bool put(mcp::Job job);

  // The first job in order whose turn has come, waiting for one, now
  // counted as running, and holding its turn, until done(); none once
  // closed and drained, or abandoned.
  std::optional<mcp::Running> take();

  // The run taken by take() has ended.
  void done(const mcp::Running& run);

  // Cancels the calls whose id text is `id`: a queued one is taken out and
  // its answer told so (which may send its batch's answers), a running one
  // has its flag set. From the thread that reads standard input, the one
  // that later waits for the end, so that nothing told here is missed.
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
  // A call handed to a worker.
  struct Started {
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::string id;
    mcp::Turn turn;
  };

  // The first queued entry whose turn has come; queue_.end() when none.
  std::deque<Entry>::iterator startable();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Entry> queue_;
  std::list<Started> running_;
  Turns turns_;  // the turns the running calls hold
  std::size_t capacity_;
  std::size_t held_ = 0;  // the cost of what is queued
  bool closed_ = false;
  bool abandoned_ = false;
};
