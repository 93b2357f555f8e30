/*
 * Formats the exchange trace and hands each finished line to one sink shared by the process; every
 * entry point checks on() first, so without a sink no text is built.
 */
#include "api/trace.h"

#include <utility>

namespace http::trace {
namespace {

// A function-local static, built on its first use.
Sink& sink() {
  static Sink s;
  return s;
}

}  // namespace

void setSink(Sink s) { sink() = std::move(s); }

bool on() { return static_cast<bool>(sink()); }

void request(std::string_view method, std::string_view url, const std::vector<std::string>& headers,
             bool authorized) {
  if (!on()) return;
  std::string lines = "> " + std::string(method) + " " + std::string(url) + "\n";
  for (const std::string& h : headers) lines += "> " + h + "\n";
  if (authorized) lines += "> Authorization: Bearer ***\n";
  sink()(lines);
}

void reply(long status, std::size_t bytes, std::chrono::milliseconds took, Outcome outcome) {
  if (!on()) return;
  const std::string time = std::to_string(took.count()) + " ms";
  std::string line = "< ";
  // A status of 0 reads as no reply whatever the outcome: a hop stopped after 12 ms before any
  // headers shows "< no reply (12 ms, stopped)".
  if (outcome == Outcome::Failed || status == 0) {
    line += "no reply (" + time;
  } else {
    line += std::to_string(status) + " (" + std::to_string(bytes) +
            (bytes == 1 ? " byte, " : " bytes, ") + time;
  }
  if (outcome == Outcome::Stopped) line += ", stopped";
  if (outcome == Outcome::Broken) line += ", cut off";
  sink()(line + ")\n");
}

void note(std::string_view line) {
  if (!on() || line.empty()) return;
  sink()("* " + std::string(line) + "\n");
}

}  // namespace http::trace
