#include "mcp/mcp_command.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "mcp/inbox.h"
#include "mcp/line_reader.h"
#include "mcp/outbox.h"
#include "mcp/rpc.h"
#include "mcp/session.h"
#include "mcp/stop_signals.h"
#include "mcp/tool_choice.h"
#include "term/io.h"

namespace {

using Clock = std::chrono::steady_clock;

// Said once when a person, not an agent host, starts the server.
constexpr std::string_view kTerminalNotice =
    "vumo mcp: a tool server for AI agents, speaking MCP on standard input and output; an agent "
    "host starts it (claude mcp add vumo -- vumo mcp). Ctrl-D ends it.\n";

using mcp::kLineLimit;  // a longer line is read past and answered

// What waits for a worker: a few of the longest messages.
constexpr std::size_t kInboxCapacity = 4 * kLineLimit;
// What waits for the client to read it: a few of the largest results.
constexpr std::size_t kOutboxCapacity = 4 * kLineLimit;
// Tool calls run at once; more wait their turn, in order. Most of a call is
// waiting for the service, so this bounds the connections it has open, not
// the processor.
constexpr std::size_t kWorkers = 8;
// After SIGINT or SIGTERM, the calls in flight get this long to stop on
// their own (a chat records what arrived), and the line being written this
// long to be finished, before the process just ends, well within the two
// seconds a client waits before it kills the server.
constexpr std::chrono::milliseconds kStopGrace{1500};

// Waits until `fd` is readable.
void awaitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

// Reads standard input message by message and hands each to the session,
// until the input ends or the wake descriptor becomes readable (a stop
// signal, or the client has gone). True when the input ended.
bool readMessages(int wakeFd, mcp::Session& session) {
  LineReader lines(STDIN_FILENO, wakeFd, kLineLimit);
  std::string line;
  for (;;) {
    const LineReader::Status status = lines.next(line);
    if (status == LineReader::Status::End) return true;
    if (status == LineReader::Status::Woken) return false;
    session.receive(status == LineReader::Status::TooLong ? mcp::tooLongLine("8 MiB")
                                                          : mcp::readMessage(line));
  }
}

// Starts `work` on a thread of its own; false, with nothing started, when
// the system has no room for one (its stack could not be mapped).
bool startThread(std::vector<std::thread>& threads, std::function<void()> work) {
  try {
    threads.emplace_back(std::move(work));
    return true;
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

// Threads: one reads standard input and answers at once what needs no
// service; up to kWorkers run tool calls; one writes standard output; and
// this one only waits for a stop signal or the end, so that a signal is
// acted on whatever the others are blocked on.
Error cmdMcp(const Invocation& in) {
  if (Error e = chooseTools(in.flags)) return e;
  if (inputIsTerminal()) writeErr(kTerminalNotice);
  StopSignals signals;
  Outbox out(kOutboxCapacity, [&] { signals.wake(); });
  Inbox inbox(kInboxCapacity);
  mcp::Session session(out, inbox);
  std::atomic<bool> stopping{false};
  std::atomic<bool> drained{false};

  std::vector<std::thread> threads;
  threads.reserve(kWorkers + 2);
  bool started = startThread(threads, [&] { out.run(); });
  for (std::size_t i = 0; started && i < kWorkers; ++i) {
    started = startThread(threads, [&] {
      while (std::optional<mcp::Running> r = inbox.take()) {
        session.run(*r);
        inbox.done(*r);
      }
    });
  }
  const auto readAll = [&] {
    if (readMessages(signals.wakeFd(), session)) {
      // The input ended: everything read is answered before the end.
      inbox.close();
      if (inbox.waitIdle(Clock::time_point::max()) && !stopping) {
        session.endListens();
        out.finish();
        drained = out.waitDone(Clock::time_point::max()) && !stopping;
      }
    }
    signals.wake();
  };
  started = started && startThread(threads, readAll);
  if (!started) {
    // Nothing has been read yet: the threads that did start end at once.
    inbox.abandon();
    out.finish();
    for (std::thread& t : threads) t.join();
    return fail("cannot start the server's threads: not enough memory");
  }

  awaitReadable(signals.wakeFd());
  if (!drained) {
    // A stop signal, or the client stopped reading: the calls in flight are
    // cancelled, what is queued dropped, and so is every message not yet
    // being written; the open subscriptions get their final answers.
    stopping = true;
    const Clock::time_point deadline = Clock::now() + kStopGrace;
    inbox.abandon();
    out.interrupt();
    session.endListens();
    out.finish();
    const bool written = out.waitDone(deadline);
    const bool calm = inbox.waitIdle(deadline);
    // A writer blocked on a client that reads nothing, or a call that does
    // not stop, cannot be waited for: the process ends without them.
    if (!written || !calm) std::_Exit(0);
  }
  for (std::thread& t : threads) t.join();
  return {};
}
