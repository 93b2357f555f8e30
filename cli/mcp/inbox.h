#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>

#include "mcp/rpc.h"

// The messages read and waiting their turn, handed from the thread that
// reads standard input to the one that serves them. It holds a bounded
// number of bytes: past that, the reader waits, and so does the client.
class Inbox {
 public:
  // Holds at most about `capacity` bytes of messages.
  explicit Inbox(std::size_t capacity) : capacity_(capacity) {}

  // Queues `m`, waiting while the inbox is full; false once abandoned.
  bool put(mcp::Message m);

  // The next message in order, waiting for one; none once closed and
  // drained, or abandoned. Requests cancelled while queued are skipped.
  std::optional<mcp::Message> take();

  // Drops the queued request with id text `id`; false when none is queued.
  bool cancel(std::string_view id);

  // No more messages will come: take() hands over the rest, then none.
  void close();

  // Everything queued is dropped and every wait ends at once.
  void abandon();

 private:
  struct Entry {
    mcp::Message message;
    std::size_t cost = 0;
    bool cancelled = false;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Entry> queue_;
  std::size_t capacity_;
  std::size_t held_ = 0;  // the cost of what is queued
  bool closed_ = false;
  bool abandoned_ = false;
};
