// The analysis host of tunelark-convert: Ctrl-C (SIGINT, also SIGTERM and
// SIGHUP) is a confirmed stop request, taken at the next stop check of the
// analysis or of the reading.
#pragma once

#include "platform/analysis_host.h"

namespace tunelark::cli {

class InterruptHost : public AnalysisHost {
  public:
    // Installs the stop signals' handler; call once, from the main thread, before the analysis.
    InterruptHost();
    // The analysing thread: after a Ctrl-C, shows "Stop the analysis ?" (the
    // converter's boxes answer OK) and says stop.
    bool StopRequested(int pass) override;
};

}  // namespace tunelark::cli
