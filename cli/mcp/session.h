#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/answer.h"
#include "mcp/inbox.h"
#include "mcp/outbox.h"
#include "mcp/rpc.h"
#include "mcp/tools.h"

namespace mcp {

// The revisions `initialize` negotiates, newest first.
inline constexpr std::string_view kProtocolVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26"};

// The stateless revision: a request that names it in its `_meta` is served
// on its own, with or without an earlier initialize.
inline constexpr std::string_view kStatelessVersion = "2026-07-28";

// One client's session: the protocol's state and the answers to its
// messages. The thread reading standard input hands every message to
// receive(), which answers at once all that needs no service, and queues
// the tool calls; workers run them with run(), many at a time.
class Session {
 public:
  Session(Outbox& out, Inbox& inbox) : out_(out), inbox_(inbox) {}

  // Acts on `m`, read from standard input; from the reading thread only.
  void receive(const Message& m);

  // Runs a tool call taken from the inbox and answers it; from a worker.
  void run(const Running& r);

  // Answers every subscription still open: the server is ending.
  void endListens();

 private:
  struct Request;

  void receiveBatch(std::string_view array);
  void serve(const Message& m, const std::shared_ptr<BatchAnswers>& batch);
  void serveRequest(const Request& q, const Message& m);
  void initialize(const Request& q, const Message& m);
  void listTools(const Request& q);
  // What the revision of `q` has of a tool and a result; reading thread only.
  Shape shapeFor(const Request& q) const;
  void queueCall(const Request& q, const Message& m);
  void listen(const Request& q);
  // Stops the request that the params of a cancellation name.
  void cancel(std::string_view params);

  Outbox& out_;
  Inbox& inbox_;
  // The revision initialize agreed on; empty before. Read and written by
  // the reading thread only.
  std::string legacyVersion_;
  std::mutex listenMutex_;
  std::vector<std::string> listens_;  // the ids of the open subscriptions
};

}  // namespace mcp
