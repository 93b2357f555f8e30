#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "mcp/inbox.h"
#include "mcp/outbox.h"
#include "mcp/rpc.h"

namespace mcp {

// The protocol revisions the server speaks, newest first.
inline constexpr std::string_view kProtocolVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26"};

// One client's session: the protocol's state and the answers to its
// messages. Messages are served one at a time, in order, by one thread;
// another thread (the one reading standard input) may act at once on those
// that must not wait for a tool call to end.
class Session {
 public:
  Session(Outbox& out, Inbox& inbox) : out_(out), inbox_(inbox) {}

  // Acts on `m` at once when it may not wait its turn: a ping is answered,
  // a cancellation stops its request, an unknown notification is dropped.
  // True when `m` needs nothing more.
  bool actAtOnce(const Message& m);

  // Answers `m` in its turn; from the serving thread only.
  void serve(const Message& m);

 private:
  void initialize(const Message& m);
  void listTools(const Message& m);
  void callTool(const Message& m);
  // Stops the request that the params of a cancellation name.
  void cancel(std::string_view params);
  // True once the request being served is cancelled or the server is ending.
  bool stopped() const;

  Outbox& out_;
  Inbox& inbox_;
  bool initialized_ = false;  // read and written by the serving thread only
  std::mutex runningMutex_;
  std::string runningId_;  // the id text of the tool call being served; empty between calls
  std::atomic<bool> cancelled_{false};
};

}  // namespace mcp
