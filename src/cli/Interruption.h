#pragma once

namespace sorvel {

// SIGINT, SIGTERM and SIGHUP (a closed terminal or ssh session) stop a
// render instead of killing the process, so the temporary output is removed
// and the target left as it was: the handler only raises the host's abort
// flag and records the signal.
void stopRendersOnInterruption();

// The signal that stopped the render, 0 when none.
int interruptionSignal();
// 128 + the signal, as shells report a process the signal ended.
int interruptedExitStatus();

}  // namespace sorvel
