/*
 * Installs handlers for SIGINT and SIGTERM that set an atomic flag and write one byte to a
 * non-blocking pipe, so that a thread polling the pipe's read end wakes up. wake() writes the same
 * byte without any signal. The destructor puts back the handlers saved at construction and closes
 * both ends of the pipe.
 */
#include "mcp/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace {

std::atomic<bool> signalled{false};
int wakeWrite = -1;  // written by the handler: no lock, no allocation
int wakeRead = -1;

constexpr int kSignals[] = {SIGINT, SIGTERM};
struct sigaction earlier[2];

extern "C" void onStopSignal(int) {
  signalled.store(true);
  const char byte = 1;
  // Non-blocking: a full pipe is already readable.
  [[maybe_unused]] const ssize_t n = ::write(wakeWrite, &byte, 1);
}

}  // namespace

StopSignals::StopSignals() {
  int fds[2];
  // If the pipe cannot be made, both descriptors stay -1: wakeFd() then returns -1, and the writes
  // fail with EBADF.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead = fds[0];
    wakeWrite = fds[1];
  }
  for (int i = 0; i < 2; ++i) {
    struct sigaction now {};
    now.sa_handler = onStopSignal;
    sigemptyset(&now.sa_mask);
    now.sa_flags = 0;  // no SA_RESTART: a blocking call returns EINTR
    ::sigaction(kSignals[i], nullptr, &earlier[i]);
    // A signal found ignored keeps SIG_IGN, and the destructor restores that same saved entry.
    if (earlier[i].sa_handler != SIG_IGN) ::sigaction(kSignals[i], &now, nullptr);
  }
}

StopSignals::~StopSignals() {
  for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &earlier[i], nullptr);
  if (wakeRead >= 0) ::close(wakeRead);
  if (wakeWrite >= 0) ::close(wakeWrite);
  wakeRead = wakeWrite = -1;
}

int StopSignals::wakeFd() const { return wakeRead; }

void StopSignals::wake() {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(wakeWrite, &byte, 1);
}

bool StopSignals::raised() { return signalled.load(); }
