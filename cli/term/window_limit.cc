#include "term/window_limit.h"

#include <dlfcn.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>

namespace {

std::atomic<int> limits{0};  // WindowSizeLimit objects alive

using IoctlFunction = int (*)(int, unsigned long, ...);

// The C library's ioctl, which this program's own stands in front of.
IoctlFunction libraryIoctl() {
  static const IoctlFunction next = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
  return next;
}

void clamp(winsize& size) {
  size.ws_col = std::min(size.ws_col, kMaxWindowColumns);
  size.ws_row = std::min(size.ws_row, kMaxWindowRows);
}

}  // namespace

unsigned short windowColumns(int fd) {
  winsize size{};
  return libraryIoctl()(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

WindowSizeLimit::WindowSizeLimit() { ++limits; }
WindowSizeLimit::~WindowSizeLimit() { --limits; }

// libedit reads the window size with ioctl on the terminal and nothing else,
// so the program's own ioctl, which the dynamic linker binds libedit's calls
// to ahead of the C library's, is where the size can be cut. Every request
// passes through unchanged but a window size read while a limit lives.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  const int result = libraryIoctl()(fd, request, argument);
  if (result == 0 && request == TIOCGWINSZ && limits.load() > 0) {
    clamp(*static_cast<winsize*>(argument));
  }
  return result;
}
