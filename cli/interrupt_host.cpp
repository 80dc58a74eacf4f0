#include "cli/interrupt_host.h"

#include <csignal>

#include "platform/boxes.h"

namespace tunelark::cli {
namespace {

volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
    interrupted = 1;
}

}  // namespace

InterruptHost::InterruptHost() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

bool InterruptHost::StopRequested(int pass) {
    (void)pass;
    if (!interrupted) return false;
    interrupted = 0;
    Beep();
    return AskOkCancel("Stop the analysis ?");
}

}  // namespace tunelark::cli
