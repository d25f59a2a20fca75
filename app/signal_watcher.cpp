/*
 * Carries a signal from its handler to the event loop through a pipe: OnSignal stores the number
 * and writes it as a byte, the notifier wakes Drain, and Drain emits received. Pipe and number are
 * shared by the whole file, so only one watcher may exist at a time.
 */
#include "app/signal_watcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

namespace tavik::app {

namespace {

int self_pipe[2] = {-1, -1};
std::atomic<int> arrived{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe work here: one byte into the pipe.
extern "C" void OnSignal(int signal_number) {
  // write may change errno, which the interrupted code may be about to read.
  const int saved_errno = errno;
  arrived.store(signal_number, std::memory_order_relaxed);
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  [[maybe_unused]] const ssize_t written = write(self_pipe[1], &byte, 1);
  errno = saved_errno;
}

}  // namespace

SignalWatcher::SignalWatcher() {
  if (pipe2(self_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("guitar-tavik: cannot watch for signals");
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(self_pipe[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &SignalWatcher::Drain);

  // Handlers are installed last, once the pipe they write to exists.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : kSignals) sigaction(signal_number, &action, nullptr);
}

SignalWatcher::~SignalWatcher() {
  // Default actions return first, so that no later signal writes to a closed pipe.
  for (int signal_number : kSignals) std::signal(signal_number, SIG_DFL);
  notifier_.reset();
  for (int& fd : self_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

int SignalWatcher::Arrived() { return arrived.load(std::memory_order_relaxed); }

// Empties the pipe, emitting once per byte; the non-blocking read then fails instead of waiting.
void SignalWatcher::Drain() {
  unsigned char byte = 0;
  while (read(self_pipe[0], &byte, 1) == 1) emit received(byte);
}

}  // namespace tavik::app
