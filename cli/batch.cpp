#include "cli/batch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "cli/batch_names.h"
#include "engine/analysis_run.h"
#include "engine/measure/table_cache.h"
#include "engine/measure/worker_pool.h"
#include "platform/interrupt_signals.h"
#include "platform/notices.h"
#include "platform/thread_budget.h"

namespace tunelark::cli {
namespace {

namespace fs = std::filesystem;

// The tables a batch keeps for later files beyond those in use: seven shapes
// of the default map at 44.1 kHz (8.9 MB each), many more at lower rates.
constexpr std::size_t kBatchTableCacheBytes = std::size_t{64} << 20;

std::atomic<bool> interrupted{false};

void OnInterrupt(int) {
    interrupted.store(true);
}

bool Interrupted() {
    return interrupted.load();
}

enum class Outcome { NotStarted, Converted, Failed, Stopped };

struct Job {
    const BatchRequest& request;
    std::vector<OutputName> names;
    std::vector<Outcome> outcomes;
    std::vector<std::size_t> order;  // the inputs by size, largest first
    std::atomic<std::size_t> next{0};
    BatchConsole& console;
};

// An empty file of a new name beside the target, for the analysis to write;
// empty after a notice when the folder refuses it.
std::string MakeTemporary(const std::string& target) {
    const fs::path path(target);
    std::string name = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        ShowNotice("Cannot write into the folder " + path.parent_path().string() + ": " +
                   std::strerror(errno));
        return {};
    }
    ::close(fd);
    return name;
}

// Puts a finished conversion in place; an empty file means no event was found
// (the notice said so) and nothing is written.
bool Publish(const std::string& temporary, const std::string& target) {
    std::error_code ec;
    if (fs::file_size(temporary, ec) == 0 && !ec) return true;
    if (::rename(temporary.c_str(), target.c_str()) == 0) return true;
    ShowNotice("File Error");
    return false;
}

Outcome Analyse(const Job& job, std::size_t index, const std::string& target, BatchFileHost& host) {
    const std::string& input = job.request.inputs[index];
    std::error_code ec;
    if (fs::equivalent(input, target, ec)) {
        ShowNotice("The MIDI file " + target + " would replace this input: it is not converted");
        return Outcome::Failed;
    }
    const std::string temporary = MakeTemporary(target);
    if (temporary.empty()) return Outcome::Failed;
    auto state = std::make_unique<EngineState>();
    const int result =
        ConvertInput(job.request.settings, *state, job.request.kind, input, temporary);
    Outcome outcome = Outcome::Failed;
    if (result == 1 && !host.stopped()) {
        outcome = Publish(temporary, target) ? Outcome::Converted : Outcome::Failed;
    } else if (host.stopped()) {
        outcome = Outcome::Stopped;
    }
    fs::remove(temporary, ec);
    return outcome;
}

Outcome ConvertFile(Job& job, std::size_t index) {
    const std::string& input = job.request.inputs[index];
    BatchNotices notices(job.console, input + ": ");
    ScopedThreadNotices scopedNotices(notices);
    BatchFileHost host(job.console, index, &Interrupted);
    ScopedThreadAnalysisHost scopedHost(host);
    job.console.SetFileProgress(index, 0);
    const std::string target = (fs::path(job.request.outDir) / job.names[index].fileName).string();
    Outcome outcome = Outcome::Failed;
    try {
        outcome = Analyse(job, index, target, host);
    } catch (const std::exception& e) {
        ShowNotice(std::string("The conversion failed: ") + e.what());
    }
    job.console.FileEnded(index, outcome == Outcome::Converted);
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
        job.console.PrintLine(job.request.inputs[i] + ": written as " + job.names[i].fileName +
                              ", since an earlier input is also named " + job.names[i].baseName);
    }
}

std::string NamesWith(const Job& job, Outcome outcome, std::size_t& count) {
    std::string list;
    count = 0;
    for (std::size_t i = 0; i < job.outcomes.size(); ++i) {
        if (job.outcomes[i] != outcome) continue;
        list += (count++ ? ", " : "") + job.request.inputs[i];
    }
    return list;
}

void PrintSummary(const Job& job) {
    const std::string head = "tunelark-convert: ";
    std::size_t converted = 0, failed = 0, stopped = 0, notStarted = 0;
    NamesWith(job, Outcome::Converted, converted);
    const std::string failedNames = NamesWith(job, Outcome::Failed, failed);
    const std::string stoppedNames = NamesWith(job, Outcome::Stopped, stopped);
    NamesWith(job, Outcome::NotStarted, notStarted);
    job.console.PrintLine(head + std::to_string(converted) + " of " +
                          std::to_string(job.outcomes.size()) + " files converted into " +
                          job.request.outDir);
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
        console.PrintLine("tunelark-convert: cannot make the folder " + request.outDir +
                          (ec ? ": " + ec.message() : ""));
        return 1;
    }
    Job job{request,
            OutputNames(request.inputs),
            std::vector<Outcome>(request.inputs.size(), Outcome::NotStarted),
            LargestFirst(request.inputs),
            {},
            console};
    SayRenamed(job);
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
        if (o != Outcome::Converted) return 1;
    }
    return 0;
}

}  // namespace tunelark::cli
