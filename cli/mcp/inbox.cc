#include "mcp/inbox.h"

#include <utility>

namespace {

// A message's cost: its text and the bookkeeping around it.
std::size_t costOf(const mcp::Message& m) {
  return m.id.size() + m.method.size() + m.params.size() + m.problem.size() + 256;
}

}  // namespace

bool Inbox::put(mcp::Message m) {
  const std::size_t cost = costOf(m);
  std::unique_lock lock(mutex_);
  // One message is always let in, however large, so that a single large
  // message cannot wait forever.
  changed_.wait(lock, [&] { return abandoned_ || queue_.empty() || held_ + cost <= capacity_; });
  if (abandoned_) return false;
  queue_.push_back(Entry{std::move(m), cost, false});
  held_ += cost;
  changed_.notify_all();
  return true;
}

std::optional<mcp::Message> Inbox::take() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return abandoned_ || closed_ || !queue_.empty(); });
    if (abandoned_ || queue_.empty()) return std::nullopt;
    Entry e = std::move(queue_.front());
    queue_.pop_front();
    held_ -= e.cost;
    changed_.notify_all();
    if (!e.cancelled) return std::move(e.message);
  }
}

bool Inbox::cancel(std::string_view id) {
  std::lock_guard lock(mutex_);
  for (Entry& e : queue_) {
    if (e.message.kind == mcp::Message::Kind::Request && e.message.id == id && !e.cancelled) {
      e.cancelled = true;
      return true;
    }
  }
  return false;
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
  changed_.notify_all();
}
