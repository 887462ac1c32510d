#include "cli/Interruption.h"

#include <csignal>

#include "host/Op.h"

namespace sorvel {

namespace {

volatile std::sig_atomic_t caught = 0;

// Async-signal-safe: a sig_atomic_t and a lock-free atomic store.
extern "C" void onInterruption(int signal) {
  caught = signal;
  DD::Image::Op::interruptRenders();
}

}  // namespace

void stopRendersOnInterruption() {
  static_assert(std::atomic<bool>::is_always_lock_free);
  struct sigaction action {};
  action.sa_handler = onInterruption;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  // Past the file-size limit a write then fails, and is reported, instead of
  // the process ending with its temporary left behind.
  std::signal(SIGXFSZ, SIG_IGN);
}

int interruptionSignal() { return caught; }

int interruptedExitStatus() { return 128 + caught; }

}  // namespace sorvel
