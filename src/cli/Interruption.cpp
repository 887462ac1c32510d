#include "cli/Interruption.h"

#include <csignal>

#include "host/Op.h"

namespace sorvel {

namespace {

volatile std::sig_atomic_t caught = 0;

// Async-signal-safe: a sig_atomic_t and a lock-free atomic store.
extern "C" void onInterruption(int signal) {
  caught = signal;
  DD::Image::Op::abort();
}

}  // namespace

void stopRendersOnInterruption() {
  static_assert(std::atomic<bool>::is_always_lock_free);
  struct sigaction action {};
  action.sa_handler = onInterruption;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM}) sigaction(signal, &action, nullptr);
}

int interruptionSignal() { return caught; }

int interruptedExitStatus() { return 128 + caught; }

}  // namespace sorvel
