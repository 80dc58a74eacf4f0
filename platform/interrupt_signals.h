// The stop signals of the command-line converter: Ctrl-C (SIGINT), SIGTERM and
// SIGHUP all call the handler, which only sets a flag of its caller's, so that
// the program stops as the stop button does and leaves no file half-written.
// Call from the main thread, before other threads start.
#pragma once

namespace tunelark {

// Installs handler for SIGINT, SIGTERM and SIGHUP; interrupted system calls
// are restarted (a wait in poll() still returns at once).
void InstallInterruptHandler(void (*handler)(int));

// For a handler: ends the program at once with the signal's own default
// action. A handler calls it when a stop it asked for has not been taken by
// the time the next signal comes (a library that never returns): the second
// Ctrl-C then always works. Safe in a signal handler.
void EndBySignal(int signal);

}  // namespace tunelark
