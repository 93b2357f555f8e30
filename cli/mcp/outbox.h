#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

// Standard output as the protocol uses it: whole messages, one a line,
// queued by any thread and written by one writer thread alone, so that a
// client that stops reading blocks only that thread, which holds nothing
// another one needs. The queue holds a bounded number of bytes: past it, a
// sender waits for room (the client is then not reading), unless the queue
// was interrupted.
class Outbox {
 public:
  // Holds about `capacity` bytes of messages; `onFailure` is called, once,
  // from the writer thread when a write fails (the client has gone).
  Outbox(std::size_t capacity, std::function<void()> onFailure);

  // Queues `line` (a line end is added), waiting for room. Not queued, and
  // false, once writing failed or finished, when interrupted with no room,
  // or when `wanted` (asked under the queue's lock, after the wait) says no:
  // a cancellation that sets what `wanted` reads is then either before the
  // message was queued or after, never in between.
  bool send(std::string line, const std::function<bool()>& wanted = nullptr);

  // The writer thread's work: writes the queued messages in order until
  // finish() and the queue is empty, or a write fails.
  void run();

  // Drops every message not yet started (the one being written is
  // finished, so that the output never ends inside a line) and ends every
  // wait for room at once; later sends are queued only while there is room.
  void interrupt();

  // No more messages will come: run() returns once it has written the rest.
  void finish();

  // Waits until run() has returned, at most until `deadline`; true when it has.
  bool waitDone(std::chrono::steady_clock::time_point deadline);

  // True once a write has failed.
  bool failed();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  std::size_t capacity_;
  std::size_t held_ = 0;  // bytes queued
  std::function<void()> onFailure_;
  bool interrupted_ = false;
  bool finishing_ = false;
  bool failed_ = false;
  bool done_ = false;  // run() has returned
};
