#include "mcp/mcp_command.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "mcp/inbox.h"
#include "mcp/line_reader.h"
#include "mcp/outbox.h"
#include "mcp/session.h"
#include "mcp/stop_signals.h"

namespace {

// A message may be this long; a longer line is read past and answered.
constexpr std::size_t kLineLimit = 8 * 1024 * 1024;
// What waits its turn while a tool runs: a few of the longest messages.
constexpr std::size_t kInboxCapacity = 4 * kLineLimit;
// After SIGINT or SIGTERM, the tool call in flight gets this long to stop
// on its own (a chat records what arrived) before the process just ends.
constexpr std::chrono::seconds kStopGrace{2};

// Set by the serving thread once it is done, so that the reading thread
// knows whether it must end the process itself.
class Latch {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool waitFor(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Reads standard input message by message until it ends, queueing what
// waits its turn; on a stop signal drops the queue and, should the tool
// call in flight not stop within the grace, ends the process.
void readMessages(int wakeFd, mcp::Session& session, Inbox& inbox, Latch& served) {
  LineReader lines(STDIN_FILENO, wakeFd, kLineLimit);
  std::string line;
  for (;;) {
    const LineReader::Status status = lines.next(line);
    if (status == LineReader::Status::End) {
      inbox.close();
      return;
    }
    if (status == LineReader::Status::Woken) {
      inbox.abandon();
      if (StopSignals::raised() && !served.waitFor(kStopGrace)) std::_Exit(0);
      return;
    }
    mcp::Message m =
        status == LineReader::Status::TooLong ? mcp::tooLongLine("8 MiB") : mcp::readMessage(line);
    if (session.actAtOnce(m)) continue;
    if (!inbox.put(std::move(m))) return;
  }
}

}  // namespace

Error cmdMcp(const Invocation&) {
  StopSignals signals;
  Outbox out;
  Inbox inbox(kInboxCapacity);
  mcp::Session session(out, inbox);
  Latch served;
  // Every call to the service happens on this thread, one at a time: the
  // transport's one handle, and the connection it keeps, are not shared.
  std::thread reader(readMessages, signals.wakeFd(), std::ref(session), std::ref(inbox),
                     std::ref(served));
  while (std::optional<mcp::Message> m = inbox.take()) {
    session.serve(*m);
    if (out.failed() || StopSignals::raised()) break;
  }
  served.open();
  inbox.abandon();
  signals.wake();
  reader.join();
  return {};
}
