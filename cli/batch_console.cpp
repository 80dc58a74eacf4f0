/*
 * Keeps one progress line at the bottom of a stream while threads print whole lines above it.
 * Public calls take mutex_ and then use the Locked helpers, which expect it held, since std::mutex
 * cannot be locked twice by one thread. A file's notices and countdown arrive through the same
 * calls, so its messages and progress never interleave mid-line.
 */
#include "cli/batch_console.h"

#include <algorithm>

#include "platform/printable_name.h"

namespace tunelark::cli {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

}  // namespace

BatchConsole::BatchConsole(std::FILE* out, bool showProgress, std::size_t files)
    : out_(out), showProgress_(showProgress), fractions_(files, -1.0) {}

void BatchConsole::PrintLine(const std::string& line) {
    std::lock_guard lock(mutex_);
    ClearLocked();
    const std::string whole = line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), out_);
    DrawLocked(true);
}

void BatchConsole::SetFileProgress(std::size_t index, double fraction) {
    std::lock_guard lock(mutex_);
    // Clamping keeps a started file from going negative, which would mark it as not started.
    if (index < fractions_.size()) fractions_[index] = std::clamp(fraction, 0.0, 1.0);
    DrawLocked(false);
}

void BatchConsole::FileEnded(std::size_t index, bool converted) {
    std::lock_guard lock(mutex_);
    if (index < fractions_.size()) fractions_[index] = 1.0;
    ++(converted ? converted_ : failed_);
    // Forced, so the new counts show even within 100 ms of the last draw.
    DrawLocked(true);
}

void BatchConsole::EndProgress() {
    std::lock_guard lock(mutex_);
    ClearLocked();
    // Later PrintLine calls then draw no progress line beneath their text.
    showProgress_ = false;
}

std::string BatchConsole::ProgressText() const {
    std::lock_guard lock(mutex_);
    return ProgressTextLocked();
}

std::string BatchConsole::ProgressTextLocked() const {
    double sum = 0;
    std::size_t converting = 0;
    for (double f : fractions_) {
        if (f >= 0) sum += f;
        if (f >= 0 && f < 1) ++converting;
    }
    const std::size_t files = fractions_.size();
    // Files not started add nothing to the sum but count in the divisor: with four files, one
    // ended and one half done, 100 * 1.5 / 4 gives 37.
    const int percent = files ? static_cast<int>(100 * sum / static_cast<double>(files)) : 100;
    std::string text = std::to_string(percent) + " %: " + std::to_string(converted_ + failed_) +
                       " of " + std::to_string(files) + " files done";
    if (failed_) text += " (" + std::to_string(failed_) + " failed)";
    if (converting) text += ", " + std::to_string(converting) + " converting";
    return text;
}

void BatchConsole::DrawLocked(bool now) {
    if (!showProgress_) return;
    const auto time = std::chrono::steady_clock::now();
    // After ClearLocked drawn_ is false, so the next draw skips the wait.
    if (!now && drawn_ && time - lastDraw_ < kRedrawEvery) return;
    lastDraw_ = time;
    const std::string line = "\r\033[K" + ProgressTextLocked();
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
    drawn_ = true;
}

void BatchConsole::ClearLocked() {
    if (drawn_) std::fputs("\r\033[K", out_);
    drawn_ = false;
}

bool BatchNotices::Show(const Notice& box) {
    console_.PrintLine(prefix_ + PrintableName(box.text));
    return true;
}

void BatchNotices::Explain(const std::string& file, const std::string& what) {
    std::string named = file;
    if (named == subject_) named.clear();
    const std::string head = prefix_.empty() ? "tunelark-convert: " : prefix_;
    console_.PrintLine(head + (named.empty() ? "" : PrintableName(named) + ": ") + what);
}

void BatchFileHost::ShowCountdown(std::int64_t count) {
    if (first_ == 0) first_ = count;
    // The count runs down: from a first count of 200, a count of 50 gives 0.75.
    if (first_ > 0) console_.SetFileProgress(index_, 1.0 - static_cast<double>(count) / first_);
}

bool BatchFileHost::StopRequested(int pass) {
    (void)pass;
    if (!stopRequested_()) return false;
    stopped_ = true;
    return AskOkCancel("Stop the analysis ?");
}

}  // namespace tunelark::cli
