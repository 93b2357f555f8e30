#include "term/io.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/block_writer.h"
#include "core/text.h"
#include "term/window_limit.h"

namespace {

int outErrno = 0;  // the first failed write to standard output

// What the terminals show, as far as this program's own writes tell: per
// screen, whether its cursor stands after text on its line, and the width
// of a status on it. Standard output and error on one terminal share a
// screen.
struct Screen {
  bool lineOpen = false;
  bool lineBroken = false;  // writeErrLines ended an open line, and nothing came since
  std::size_t status = 0;
};
Screen screens[2];

// The width of the status shown on standard error, for a signal handler.
volatile std::sig_atomic_t statusShown = 0;

// True when standard output and standard error are the same terminal.
bool oneScreen() {
  static const bool same = [] {
    struct stat out = {};
    struct stat err = {};
    return isTerminal(Stream::Out) && isTerminal(Stream::Err) &&
           ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
           out.st_rdev == err.st_rdev;
  }();
  return same;
}

Screen& screenOf(Stream stream) { return screens[stream == Stream::Err && !oneScreen() ? 1 : 0]; }

// Notes what `s`, written to `stream`, left on its screen.
void noteWritten(Stream stream, std::string_view s) {
  if (s.empty() || !isTerminal(stream)) return;
  Screen& screen = screenOf(stream);
  screen.lineOpen = s.back() != '\n' && s.back() != '\r';
  screen.lineBroken = false;
}

// Blocks until `fd` takes more bytes; 0 when it does, else the errno.
int awaitWritable(int fd) {
  pollfd p{fd, POLLOUT, 0};
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;  // on POLLERR or POLLHUP the next write names the cause
}

// Blocks until `fd` has bytes to read or its end; 0 then, else the errno.
int awaitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;  // on POLLERR or POLLHUP the next read names the cause
}

// Writes all of `s` to `fd`; 0 on success, else the errno of the failure.
int writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::write(fd, s.data(), s.size());
    if (n > 0) {
      s.remove_prefix(static_cast<std::size_t>(n));
    } else if (n == 0) {
      return EIO;  // no progress and no cause: retrying could spin forever
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (int e = awaitWritable(fd)) return e;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

// COLUMNS as a positive whole number; 0 when unset or anything else.
std::size_t columnsVariable() {
  const char* value = std::getenv("COLUMNS");
  if (value == nullptr) return 0;
  const char* end = value + std::strlen(value);
  unsigned short n = 0;  // the range a terminal reports its size in
  const auto [stop, ec] = std::from_chars(value, end, n);
  return ec == std::errc() && stop == end ? n : 0;
}

}  // namespace

Error writeOut(std::string_view s) {
  if (outErrno == 0) {
    outErrno = writeAll(STDOUT_FILENO, s);
    if (outErrno == 0) noteWritten(Stream::Out, s);
  }
  if (outErrno != 0) return osError("write", "standard output", outErrno);
  return {};
}

void writeErr(std::string_view s) {
  if (writeAll(STDERR_FILENO, s) == 0) noteWritten(Stream::Err, s);
}

void writeErrLines(std::string_view lines) {
  if (lines.empty()) return;
  clearStatus();
  const bool breaks = screenOf(Stream::Err).lineOpen;
  if (breaks) writeErr("\n");
  writeErr(lines);
  if (breaks) screenOf(Stream::Err).lineBroken = true;
}

bool lineEndedByLines(Stream stream) { return isTerminal(stream) && screenOf(stream).lineBroken; }

void endLine(Stream stream) {
  if (lineEndedByLines(stream)) return;
  if (stream == Stream::Out) {
    writeOut("\n");
  } else {
    writeErr("\n");
  }
}

void showStatus(std::string_view frame) {
  if (!isTerminal(Stream::Err)) return;
  Screen& screen = screenOf(Stream::Err);
  // Blanks over a wider frame before, so that none of it stays.
  std::string drawn = "\r" + std::string(frame);
  if (frame.size() < screen.status) drawn += std::string(screen.status - frame.size(), ' ');
  screen.status = std::max(screen.status, frame.size());
  // Before the frame shows: a signal may come the moment it does.
  statusShown = static_cast<std::sig_atomic_t>(screen.status);
  writeErr(drawn);
}

void clearStatus() {
  Screen& screen = screenOf(Stream::Err);
  if (screen.status == 0) return;
  writeErr("\r" + std::string(screen.status, ' ') + "\r");
  screen.status = 0;
  statusShown = 0;  // after the blanks: a signal before them blanks too
}

void clearStatusNow() {
  const std::sig_atomic_t shown = statusShown;
  if (shown <= 0) return;
  char blank[128];
  const std::size_t width =
      std::min<std::size_t>(static_cast<std::size_t>(shown), sizeof blank - 2);
  blank[0] = '\r';
  std::memset(blank + 1, ' ', width);
  blank[width + 1] = '\r';
  const ssize_t ignored = ::write(STDERR_FILENO, blank, width + 2);
  (void)ignored;
  // What clearStatus blanks later is blank already: it changes nothing.
}

int outFailure() { return outErrno; }

bool isTerminal(Stream stream) {
  // Asked once: a descriptor does not stop being a terminal mid-run, and
  // each piece of a streamed reply would otherwise cost a system call.
  static const bool out = ::isatty(STDOUT_FILENO) == 1;
  static const bool err = ::isatty(STDERR_FILENO) == 1;
  return stream == Stream::Out ? out : err;
}

bool inputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

std::size_t terminalWidth(Stream stream) {
  if (!isTerminal(stream)) return 0;
  // The window as it is, not as the line editor is told of it.
  const int fd = stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
  if (const unsigned short columns = windowColumns(fd)) return columns;
  return columnsVariable();
}

ServiceText serviceTextOn(Stream stream) {
  return isTerminal(stream) ? ServiceText::Terminal : ServiceText::Exact;
}

Colour colour(Stream stream) {
  const char* noColor = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  const bool refused = noColor != nullptr && *noColor != '\0';
  const bool dumb = term != nullptr && std::string_view(term) == "dumb";
  return isTerminal(stream) && !refused && !dumb ? Colour::On : Colour::Off;
}

Error writeOutBlocks(const std::function<void(BlockWriter&)>& show) {
  BlockWriter out([](std::string_view block) { writeOut(block); });
  show(out);
  out.flush();
  return writeOut("");
}

int awaitInput() { return awaitReadable(STDIN_FILENO); }

Error prompt(std::string_view label, std::string_view command, std::string& answer) {
  writeErr(label);
  // Read a byte at a time from stdin's own buffer, which keeps what follows
  // the line for the next call; the bound stops an endless "line" (input
  // from /dev/zero) from taking all memory.
  std::string line;
  for (;;) {
    errno = 0;
    const int c = std::getc(stdin);
    if (c == EOF && std::ferror(stdin) && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      std::clearerr(stdin);
      if (awaitInput() != 0) break;
      continue;
    }
    if (c == EOF || c == '\n') break;
    if (line.size() == kPromptLineLimit)
      return fail(std::string(command) + ": input line too long");
    line += static_cast<char>(c);
  }
  // A terminal echoed the answer and its Enter after the label.
  if (inputIsTerminal()) screenOf(Stream::Err).lineOpen = false;
  answer = text::trim(line);
  return {};
}

bool inputEnded() { return std::feof(stdin) != 0 || std::ferror(stdin) != 0; }
