#include "cli/interrupt_host.h"

#include <csignal>

#include "platform/interrupt_signals.h"
#include "platform/notices.h"

namespace tunelark::cli {
namespace {

volatile std::sig_atomic_t interrupted = 0;

// A second signal before the first was taken (at the next stop check) ends
// the program: something it waits for never returns.
void OnInterrupt(int signal) {
    if (interrupted) EndBySignal(signal);
    interrupted = 1;
}

}  // namespace

InterruptHost::InterruptHost() {
    InstallInterruptHandler(OnInterrupt);
}

bool InterruptHost::StopRequested(int pass) {
    (void)pass;
    if (!interrupted) return false;
    interrupted = 0;
    Beep();
    return AskOkCancel("Stop the analysis ?");
}

}  // namespace tunelark::cli
