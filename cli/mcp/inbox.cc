#include "mcp/inbox.h"

#include <utility>
#include <vector>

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

std::deque<Inbox::Entry>::iterator Inbox::startable() {
  Turns::Ahead ahead;
  for (auto e = queue_.begin(); e != queue_.end(); ++e) {
    if (turns_.mayStart(e->run.job.turn, ahead)) return e;
    ahead.add(e->run.job.turn);
    // Nothing goes past a sign_in that waits.
    if (ahead.signIn) break;
  }
  return queue_.end();
}

std::optional<mcp::Running> Inbox::take() {
  std::unique_lock lock(mutex_);
  auto next = queue_.end();
  changed_.wait(lock, [&] {
    if (abandoned_) return true;
    next = startable();
    return next != queue_.end() || (closed_ && queue_.empty());
  });
  if (abandoned_ || next == queue_.end()) return std::nullopt;
  Entry e = std::move(*next);
  queue_.erase(next);
  held_ -= e.cost;
  turns_.start(e.run.job.turn);
  running_.push_back(Started{e.run.cancelled, e.run.job.id, e.run.job.turn});
  changed_.notify_all();
  return std::move(e.run);
}

void Inbox::done(const mcp::Running& run) {
  std::lock_guard lock(mutex_);
  for (auto r = running_.begin(); r != running_.end(); ++r) {
    if (r->cancelled == run.cancelled) {
      turns_.end(r->turn);
      running_.erase(r);
      break;
    }
  }
  changed_.notify_all();
}

void Inbox::cancel(std::string_view id) {
  std::vector<mcp::Answer> untold;
  {
    // Under the lock take() chooses under: a call cancelled while it waits
    // can never start once the cancellation has been read.
    std::lock_guard lock(mutex_);
    std::erase_if(queue_, [&](Entry& e) {
      if (e.run.job.id != id) return false;
      untold.push_back(std::move(e.run.job.answer));
      held_ -= e.cost;
      return true;
    });
    for (Started& r : running_) {
      if (r.id == id) *r.cancelled = true;
    }
    changed_.notify_all();
  }
  // Outside the lock: telling a batch may send its answers, which may wait
  // for room in the outbox.
  for (const mcp::Answer& a : untold) a.skip();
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
  for (Started& r : running_) *r.cancelled = true;
  changed_.notify_all();
}

bool Inbox::waitIdle(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, deadline, [&] {
    return (closed_ || abandoned_) && queue_.empty() && running_.empty();
  });
}
