// Ctrl-C (SIGINT), SIGTERM and SIGHUP for a command-line tool: the signals
// (but those the caller ignores) are blocked in every thread and taken by
// one watching thread, which runs
// the tool's own cancel (a job that stops at its next check and cleans up)
// or, by default and on a second signal, removes the live temporary files
// and exits at once. A child program gets the signals unblocked again.
#pragma once

#include <functional>

namespace svk::tool {

// Starts watching. Call at the start of main, before any thread is made, so
// that every later thread inherits the blocked signals.
void watchInterrupts();

// What the first signal does from now on; null: the default (clean up and
// exit with 128 + the signal's number). A later signal always exits.
void onInterrupt(std::function<void()> cancel);

// The signal that arrived (0 for none yet).
int interruptSignal();

} // namespace svk::tool
