// The batch form of tunelark-convert: every input converted into
// DIR/NAME.mid, files side by side on the processor's cores. Called from the
// main thread once; it starts and joins the batch's threads.
#pragma once

#include <string>
#include <vector>

#include "cli/batch_console.h"
#include "engine/conversion.h"
#include "engine/settings.h"

namespace tunelark::cli {

struct BatchRequest {
    AnalysisSettings settings;
    std::vector<std::string> inputs;
    std::string outDir;
    ConversionKind kind;  // the analysis and the reader of every input
    bool force = false;   // replace an existing DIR/NAME.mid that is not a MIDI file
};

// Installs the Ctrl-C handler of a batch: every conversion still running stops
// at its next window, none is started after it. Call from the main thread
// before RunBatch.
void InstallBatchInterrupt();

// Converts every input and prints the summary; 0 when every input was
// converted (or had no note, counted apart), 1 otherwise. A file that fails or is stopped never
// leaves a MIDI file behind, and an earlier DIR/NAME.mid stays as it was.
int RunBatch(const BatchRequest& request, BatchConsole& console);

// How many threads the batch shares out: TUNELARK_THREADS when set, else the
// processor's threads.
int BatchThreadBudget();

}  // namespace tunelark::cli
