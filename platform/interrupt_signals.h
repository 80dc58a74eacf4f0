// Ctrl-C for the command-line converter: the handler is called on SIGINT and
// only sets a flag of its caller's. Call from the main thread, before other
// threads start.
#pragma once

namespace tunelark {

// Installs handler for SIGINT; interrupted system calls are restarted.
void InstallInterruptHandler(void (*handler)(int));

}  // namespace tunelark
