#include "commands/chat_input.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/text.h"
#include "term/io.h"

namespace {

// All of standard input into `out`, or `tooLong` set when it holds more
// than `limit` bytes, found out by reading one byte past the limit and no
// further. A closed descriptor reads as empty; a non-blocking one is waited
// for.
Error readAll(std::size_t limit, std::string& out, bool& tooLong) {
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EBADF) return {};
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (const int e = awaitInput()) return osError("read", "standard input", e);
      continue;
    }
    if (n < 0) return osError("read", "standard input", errno);
    if (n == 0) return {};
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > limit) {
      tooLong = true;
      return {};
    }
  }
}

}  // namespace

Error readPipedText(std::string& text, std::string_view command, std::string_view noun) {
  if (!text.empty() || inputIsTerminal()) return {};
  std::string input;
  bool tooLong = false;
  if (Error e = readAll(kPipedMessageLimit, input, tooLong)) return e;
  if (tooLong) {
    return fail(std::string(command) + ": the " + std::string(noun) +
                " on standard input exceeds the 1 MiB limit");
  }
  while (!input.empty() && (input.back() == '\n' || input.back() == '\r')) input.pop_back();
  if (text::trim(input).empty()) input.clear();
  text = std::move(input);
  return {};
}
