#pragma once

#include <mutex>
#include <string_view>

// Standard output as the protocol uses it: whole messages, one a line, from
// any thread, never interleaved. Nothing else may write there.
class Outbox {
 public:
  // Writes `line` and a line end after any message being written; false
  // once a write has failed (the client has gone), after which nothing is
  // written.
  bool send(std::string_view line);

  // True once a write has failed.
  bool failed();

 private:
  std::mutex mutex_;
  bool failed_ = false;
};
