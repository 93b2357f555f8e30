#include "mcp/inbox.h"

#include <utility>

namespace {

// A job's cost: its text and the bookkeeping around it.
std::size_t costOf(const mcp::Job& j) {
  std::size_t cost = j.id.size() + j.progressToken.size() + 512;
  for (const auto& [name, value] : j.args.texts) cost += name.size() + value.size();
  return cost;
}

}  // namespace

bool Inbox::put(mcp::Job job) {
  const std::size_t cost = costOf(job);
  std::unique_lock lock(mutex_);
  // One job is always let in, however large, so that a single large one
  // cannot wait forever.
  changed_.wait(
      lock, [&] { return abandoned_ || closed_ || queue_.empty() || held_ + cost <= capacity_; });
  if (abandoned_ || closed_) return false;
  queue_.push_back(
      Entry{mcp::Running{std::move(job), std::make_shared<std::atomic<bool>>(false)}, cost});
  held_ += cost;
  changed_.notify_all();
  return true;
}

std::optional<mcp::Running> Inbox::take() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return abandoned_ || closed_ || !queue_.empty(); });
    if (abandoned_ || queue_.empty()) return std::nullopt;
    Entry e = std::move(queue_.front());
    queue_.pop_front();
    held_ -= e.cost;
    changed_.notify_all();
    if (*e.run.cancelled) {
      // Counted as running while its batch learns of it, outside the lock:
      // that may send the batch's answers.
      ++skipping_;
      lock.unlock();
      e.run.job.answer.skip();
      lock.lock();
      --skipping_;
      changed_.notify_all();
      continue;
    }
    runningFlags_.push_back(e.run.cancelled);
    runningIds_.push_back(e.run.job.id);
    return std::move(e.run);
  }
}

void Inbox::done(const mcp::Running& run) {
  std::lock_guard lock(mutex_);
  auto id = runningIds_.begin();
  for (auto flag = runningFlags_.begin(); flag != runningFlags_.end(); ++flag, ++id) {
    if (*flag == run.cancelled) {
      runningFlags_.erase(flag);
      runningIds_.erase(id);
      break;
    }
  }
  changed_.notify_all();
}

void Inbox::cancel(std::string_view id) {
  std::lock_guard lock(mutex_);
  for (Entry& e : queue_) {
    if (e.run.job.id == id) *e.run.cancelled = true;
  }
  auto flag = runningFlags_.begin();
  for (auto running = runningIds_.begin(); running != runningIds_.end(); ++running, ++flag) {
    if (*running == id) **flag = true;
  }
}

void Inbox::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

void Inbox::abandon() {
  std::lock_guard lock(mutex_);
  abandoned_ = true;
  queue_.clear();
  held_ = 0;
  for (auto& flag : runningFlags_) *flag = true;
  changed_.notify_all();
}

bool Inbox::waitIdle(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, deadline, [&] {
    return (closed_ || abandoned_) && queue_.empty() && runningFlags_.empty() && skipping_ == 0;
  });
}
