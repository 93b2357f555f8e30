#include "mcp/outbox.h"

#include "term/io.h"

bool Outbox::send(std::string_view line) {
  std::lock_guard lock(mutex_);
  if (!failed_) failed_ = writeOut(line) || writeOut("\n");
  return !failed_;
}

bool Outbox::failed() {
  std::lock_guard lock(mutex_);
  return failed_;
}
