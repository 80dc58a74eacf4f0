#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "cli/batch_names.h"
#include "cli/output_guard.h"
#include "engine/analysis_run.h"
#include "engine/measure/table_cache.h"
#include "engine/measure/worker_pool.h"
#include "platform/file_replacer.h"
#include "platform/heap_reuse.h"
#include "platform/interrupt_signals.h"
#include "platform/notices.h"
#include "platform/printable_name.h"
#include "platform/thread_budget.h"

namespace tunelark::cli {
namespace {

namespace fs = std::filesystem;

// The tables a batch keeps for later files beyond those in use: seven shapes
// of the default map at 44.1 kHz (8.9 MB each), many more at lower rates.
constexpr std::size_t kBatchTableCacheBytes = std::size_t{64} << 20;
// A sound smaller than this (6 minutes at 44.1 kHz) is read into memory
// rather than mapped, into a block the allocator keeps for the next file:
// threads mapping and unmapping a sound a file kept each other waiting on the
// process's memory map (a batch of 30 s files used half its CPUs).
constexpr std::uint64_t kBatchMappedFrom = std::uint64_t{16} << 20;

std::atomic<bool> interrupted{false};

// Every file stops at its next window after the first signal; a second one
// ends the program at once (a file whose reading never returns), leaving
// nothing behind: every MIDI file is held back until its conversion ended well.
void OnInterrupt(int signal) {
    if (interrupted.exchange(true)) EndBySignal(signal);
}

bool Interrupted() {
    return interrupted.load();
}

enum class Outcome { NotStarted, Converted, NoEvent, Failed, Stopped };

struct Job {
    const BatchRequest& request;
    std::vector<OutputName> names;
    std::vector<Outcome> outcomes;
    std::vector<std::size_t> order;  // the inputs by size, largest first
    std::atomic<std::size_t> next{0};
    BatchConsole& console;
};

// Whether the target's folder takes the MIDI file, asked before the conversion
// is spent; false after a notice when it does not. A target that is no regular
// file (a device, a pipe, a folder) is left to the writer, which writes it in
// place or says "File Error".
bool FolderTakesFile(const std::string& target) {
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) return true;
    FileReplacement probe;
    const std::error_code e = probe.Begin(target);
    if (!e) return true;
    ShowNotice("Cannot write into the folder " +
               PrintableName(fs::path(target).parent_path().string()) + ": " + e.message());
    return false;
}

Outcome Analyse(const Job& job, std::size_t index, const std::string& target) {
    const std::string& input = job.request.inputs[index];
    std::error_code ec;
    if (fs::equivalent(input, target, ec)) {
        ShowNotice("The MIDI file " + PrintableName(target) +
                   " would replace this input: it is not converted");
        return Outcome::Failed;
    }
    if (const std::string refusal = OutputRefusal(input, target, job.request.force);
        !refusal.empty()) {
        ExplainNotice(target, refusal);
        return Outcome::Failed;
    }
    if (!FolderTakesFile(target)) return Outcome::Failed;
    // The MIDI file is written complete but held back, and put in place only
    // once the conversion has ended well; a failed or stopped one leaves nothing.
    HeldReplacements midiFile;
    auto state = std::make_unique<EngineState>();
    ConversionKind kind = job.request.kind;
    kind.mappedFrom = kBatchMappedFrom;
    const ConversionResult result = Convert(job.request.settings, *state, kind, input, target);
    switch (result.outcome) {
        case ConversionOutcome::Converted:
            if (const std::error_code e = midiFile.Publish()) {
                ShowNotice("File Error");
                ExplainNotice(target, "the MIDI file cannot be put in place (" + e.message() + ")");
                return Outcome::Failed;
            }
            return Outcome::Converted;
        case ConversionOutcome::NoEvent:
            ExplainNotice(
                "", fs::exists(target, ec)
                        ? "no MIDI file written; " + PrintableName(target) + " was left as it was"
                        : std::string("no MIDI file written"));
            return Outcome::NoEvent;
        case ConversionOutcome::Stopped:
            ExplainNotice("", "stopped: nothing written");
            return Outcome::Stopped;
        case ConversionOutcome::Failed:
            break;
    }
    return Outcome::Failed;
}

Outcome ConvertFile(Job& job, std::size_t index) {
    const std::string& input = job.request.inputs[index];
    BatchNotices notices(job.console, PrintableName(input) + ": ");
    notices.SetSubject(input);
    ScopedThreadNotices scopedNotices(notices);
    BatchFileHost host(job.console, index, &Interrupted);
    ScopedThreadAnalysisHost scopedHost(host);
    job.console.SetFileProgress(index, 0);
    const std::string target = (fs::path(job.request.outDir) / job.names[index].fileName).string();
    Outcome outcome = Outcome::Failed;
    try {
        outcome = Analyse(job, index, target);
    } catch (const std::exception& e) {
        ShowNotice(std::string("The conversion failed: ") + e.what());
    }
    job.console.FileEnded(index, outcome == Outcome::Converted || outcome == Outcome::NoEvent);
    return outcome;
}

void Work(Job& job) {
    for (;;) {
        if (Interrupted()) return;
        const std::size_t taken = job.next.fetch_add(1);
        if (taken >= job.order.size()) return;
        const std::size_t index = job.order[taken];
        job.outcomes[index] = ConvertFile(job, index);
    }
}

// Runs the work on `workers` threads, the calling one among them.
void RunWorkers(Job& job, int workers) {
    std::vector<std::thread> threads;
    for (int i = 1; i < workers; ++i) {
        try {
            threads.emplace_back([&job] { Work(job); });
        } catch (const std::system_error&) {
            break;  // fewer threads: the others take their files
        }
    }
    Work(job);
    for (std::thread& t : threads)
        t.join();
}

// Largest first, so no long file starts last and keeps the others waiting.
std::vector<std::size_t> LargestFirst(const std::vector<std::string>& inputs) {
    std::vector<std::uintmax_t> sizes;
    for (const std::string& input : inputs) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(input, ec);
        sizes.push_back(ec ? 0 : size);
    }
    std::vector<std::size_t> order(inputs.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    return order;
}

void SayRenamed(const Job& job) {
    for (std::size_t i = 0; i < job.names.size(); ++i) {
        if (!job.names[i].renamed) continue;
        job.console.PrintLine(PrintableName(job.request.inputs[i]) + ": written as " +
                              PrintableName(job.names[i].fileName) +
                              ", since an earlier input is also named " +
                              PrintableName(job.names[i].baseName));
    }
}

std::string NamesWith(const Job& job, Outcome outcome, std::size_t& count) {
    std::string list;
    count = 0;
    for (std::size_t i = 0; i < job.outcomes.size(); ++i) {
        if (job.outcomes[i] != outcome) continue;
        list += (count++ ? ", " : "") + PrintableName(job.request.inputs[i]);
    }
    return list;
}

void PrintSummary(const Job& job) {
    const std::string head = "tunelark-convert: ";
    std::size_t converted = 0, noEvent = 0, failed = 0, stopped = 0, notStarted = 0;
    NamesWith(job, Outcome::Converted, converted);
    const std::string noEventNames = NamesWith(job, Outcome::NoEvent, noEvent);
    const std::string failedNames = NamesWith(job, Outcome::Failed, failed);
    const std::string stoppedNames = NamesWith(job, Outcome::Stopped, stopped);
    NamesWith(job, Outcome::NotStarted, notStarted);
    job.console.PrintLine(head + std::to_string(converted) + " of " +
                          std::to_string(job.outcomes.size()) + " files converted into " +
                          PrintableName(job.request.outDir));
    if (noEvent) {
        job.console.PrintLine(head + "no note found, no MIDI file written: " + noEventNames);
    }
    if (failed) job.console.PrintLine(head + "failed: " + failedNames);
    if (stopped) job.console.PrintLine(head + "stopped: " + stoppedNames);
    if (notStarted) {
        job.console.PrintLine(head + "not started after Ctrl-C: " + std::to_string(notStarted) +
                              " files");
    }
}

}  // namespace

void InstallBatchInterrupt() {
    InstallInterruptHandler(OnInterrupt);
}

int BatchThreadBudget() {
    const int fromEnvironment = ThreadsFromEnvironment();
    return fromEnvironment > 0 ? fromEnvironment : MachineThreads();
}

int RunBatch(const BatchRequest& request, BatchConsole& console) {
    std::error_code ec;
    fs::create_directories(request.outDir, ec);
    if (ec || !fs::is_directory(request.outDir)) {
        console.PrintLine("tunelark-convert: cannot make the folder " +
                          PrintableName(request.outDir) + (ec ? ": " + ec.message() : ""));
        return 1;
    }
    Job job{request,
            OutputNames(request.inputs),
            std::vector<Outcome>(request.inputs.size(), Outcome::NotStarted),
            LargestFirst(request.inputs),
            {},
            console};
    SayRenamed(job);
    KeepFreedBlocksForReuse(kBatchMappedFrom);
    // One budget of threads: files side by side first, the measuring of each
    // file sharing what is left when there are fewer files than threads.
    const int budget = BatchThreadBudget();
    const int workers = static_cast<int>(std::min<std::size_t>(request.inputs.size(), budget));
    SetThreadCount(std::max(1, budget / std::max(1, workers)));
    {
        // Files of one rate share their tables instead of each building its own.
        ScopedTableCache tables(kBatchTableCacheBytes);
        RunWorkers(job, workers);
    }
    SetThreadCount(0);
    console.EndProgress();
    PrintSummary(job);
    for (Outcome o : job.outcomes) {
        if (o != Outcome::Converted && o != Outcome::NoEvent) return 1;
    }
    return 0;
}

}  // namespace tunelark::cli
