/*
 * Picks the analysis host to use: the calling thread's own, else the one installed for the
 * process, else a default.
 */
#include "platform/analysis_host.h"

namespace tunelark {
namespace {

AnalysisHost defaultHost;
AnalysisHost* processHost = nullptr;
thread_local AnalysisHost* threadHost = nullptr;

}  // namespace

void InstallAnalysisHost(AnalysisHost* host) {
    processHost = host;
}

ScopedThreadAnalysisHost::ScopedThreadAnalysisHost(AnalysisHost& host) : previous_(threadHost) {
    threadHost = &host;
}

ScopedThreadAnalysisHost::~ScopedThreadAnalysisHost() {
    // Restoring the earlier host lets scopes nest on a thread.
    threadHost = previous_;
}

AnalysisHost& CurrentAnalysisHost() {
    if (threadHost) return *threadHost;
    if (processHost) return *processHost;
    return defaultHost;
}

}  // namespace tunelark
