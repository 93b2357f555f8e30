/*
 * Keeps a queue of whole lines under one mutex and one condition variable: send waits on it for
 * room, run waits for a line or for finish, and interrupt, finish and waitDone wake or watch the
 * same variable. held_ counts queued bytes plus the line being written. A failed write clears the
 * queue, sets failed_ so later sends return false, and calls onFailure_ outside the lock after
 * done_ is set.
 */
#include "mcp/outbox.h"

#include <utility>

#include "term/io.h"

Outbox::Outbox(std::size_t capacity, std::function<void()> onFailure)
    : capacity_(capacity), onFailure_(std::move(onFailure)) {}

bool Outbox::send(std::string line, const std::function<bool()>& wanted) {
  line += '\n';
  std::unique_lock lock(mutex_);
  // An empty queue always counts as having room, so a single line larger than the capacity is
  // still queued rather than waited on forever.
  const auto room = [&] { return queue_.empty() || held_ + line.size() <= capacity_; };
  changed_.wait(lock, [&] { return room() || interrupted_ || finishing_ || failed_; });
  if (!room() || finishing_ || failed_) return false;
  if (wanted && !wanted()) return false;
  held_ += line.size();
  queue_.push_back(std::move(line));
  changed_.notify_all();
  return true;
}

void Outbox::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !queue_.empty() || finishing_; });
    if (queue_.empty()) break;
    std::string line = std::move(queue_.front());
    queue_.pop_front();
    // The room is given back only once the line is written: a client that
    // reads nothing holds the queue at its bound, not past it.
    lock.unlock();
    // The result of writeOut is negated: a false from it means the line went out.
    const bool wrote = !writeOut(line);
    lock.lock();
    held_ -= line.size();
    changed_.notify_all();
    if (!wrote) {
      failed_ = true;
      queue_.clear();
      held_ = 0;
      break;
    }
  }
  done_ = true;
  changed_.notify_all();
  const bool report = failed_;
  lock.unlock();
  if (report && onFailure_) onFailure_();
}

void Outbox::interrupt() {
  std::lock_guard lock(mutex_);
  interrupted_ = true;
  for (const std::string& line : queue_) held_ -= line.size();
  queue_.clear();
  changed_.notify_all();
}

void Outbox::finish() {
  std::lock_guard lock(mutex_);
  finishing_ = true;
  changed_.notify_all();
}

bool Outbox::waitDone(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, deadline, [&] { return done_; });
}

bool Outbox::failed() {
  std::lock_guard lock(mutex_);
  return failed_;
}
