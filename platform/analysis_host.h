// What a running analysis needs from the program around it: the countdown
// display, the busy cursor and the check for a stop request. The window program
// fills these in with the main panel; the command-line converter with Ctrl-C;
// the defaults show nothing and never stop. Called on the analysing thread.
#pragma once

#include <cstdint>

namespace tunelark {

class AnalysisHost {
  public:
    virtual ~AnalysisHost() = default;
    // Shows the count in the panel's countdown control.
    virtual void ShowCountdown(std::int64_t count) { (void)count; }
    // The hourglass while true, the arrow after.
    virtual void SetBusyCursor(bool busy) { (void)busy; }
    // Called once after every window of a pass (1 or 2); true when the user
    // asked to stop and confirmed it. The host handles the pass's own way of
    // treating other input. The converter also asks with pass 0 while it
    // reads a sound (standard input, the chunks of a large file).
    virtual bool StopRequested(int pass) {
        (void)pass;
        return false;
    }
};

// nullptr restores the default host.
void InstallAnalysisHost(AnalysisHost* host);

// Installs a host for the calling thread while this object lives.
class ScopedThreadAnalysisHost {
  public:
    explicit ScopedThreadAnalysisHost(AnalysisHost& host);
    ~ScopedThreadAnalysisHost();
    ScopedThreadAnalysisHost(const ScopedThreadAnalysisHost&) = delete;
    ScopedThreadAnalysisHost& operator=(const ScopedThreadAnalysisHost&) = delete;

  private:
    AnalysisHost* previous_;
};

AnalysisHost& CurrentAnalysisHost();

}  // namespace tunelark
