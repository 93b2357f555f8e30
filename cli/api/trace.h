#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The exchange trace asked for with VUMO_DEBUG: one line per request line
// and header sent, one per reply. It shows where a call went and what came
// back without showing a secret: the session token never, bodies never, and
// a password in a URL as "***".
namespace http::trace {

// Receives the trace, a whole line (ending in a line feed) at a time.
using Sink = std::function<void(std::string_view lines)>;

// Sends the trace of every later exchange to `sink`; an empty sink (the
// default) turns it off.
void setSink(Sink sink);

// True when a sink is set.
bool on();

// How one hop of an exchange ended, as the trace tells it.
enum class Outcome { Complete, Stopped, Broken, Failed };

// "> METHOD URL", then "> Header: value" for each of `headers` and, when
// `authorized`, "> Authorization: Bearer ***". `url` comes as messages show
// it (http::shownUrl), a password masked.
void request(std::string_view method, std::string_view url, const std::vector<std::string>& headers,
             bool authorized);

// "< STATUS (N bytes, T ms)", with how it ended unless complete; a hop
// that ended before the reply's status shows "< no reply (T ms)".
void reply(long status, std::size_t bytes, std::chrono::milliseconds took, Outcome outcome);

// "* LINE": a note of how the command goes about its work beside the
// exchanges (a state file written without its lock). Nothing for an empty
// `line`.
void note(std::string_view line);

}  // namespace http::trace
