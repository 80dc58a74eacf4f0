// Standard error of a batch: the notices of files converted side by side, each
// line whole and prefixed with its input's name, and on a terminal one
// progress line kept below them. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/analysis_host.h"
#include "platform/notices.h"

namespace tunelark::cli {

class BatchConsole {
  public:
    // showProgress: draw the progress line (only when out is a terminal).
    BatchConsole(std::FILE* out, bool showProgress, std::size_t files);

    // One whole line above the progress line.
    void PrintLine(const std::string& line);
    // How far file `index` is, 0..1; redraws the progress line now and then.
    void SetFileProgress(std::size_t index, double fraction);
    // The file has ended: converted (or without a note) or not.
    void FileEnded(std::size_t index, bool converted);
    // Removes the progress line before the summary.
    void EndProgress();

    // The progress line's text: overall percentage, files done, failed, converting.
    std::string ProgressText() const;

  private:
    std::string ProgressTextLocked() const;
    void DrawLocked(bool now);
    void ClearLocked();

    std::FILE* out_;
    bool showProgress_;
    mutable std::mutex mutex_;
    std::vector<double> fractions_;  // per file; negative: not started
    std::size_t converted_ = 0;
    std::size_t failed_ = 0;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

// The boxes of one file of a batch: every box a line of the console, its text
// after the prefix; an explanation is a line "PREFIX: FILE: what", without the
// file when it is the input itself; questions are answered OK; the beep is silent.
class BatchNotices : public Notices {
  public:
    BatchNotices(BatchConsole& console, std::string prefix)
        : console_(console), prefix_(std::move(prefix)) {}
    bool Show(const Notice& box) override;
    void Beep() override {}
    void Explain(const std::string& file, const std::string& what) override;

    // Explanations about this file (the input) name no file: the prefix names it.
    void SetSubject(std::string file) { subject_ = std::move(file); }

  private:
    BatchConsole& console_;
    std::string prefix_;
    std::string subject_;
};

// The analysis host of one file: its countdown becomes the file's progress,
// and a stop is requested once stopRequested() says so.
class BatchFileHost : public AnalysisHost {
  public:
    BatchFileHost(BatchConsole& console, std::size_t index, bool (*stopRequested)())
        : console_(console), index_(index), stopRequested_(stopRequested) {}
    void ShowCountdown(std::int64_t count) override;
    bool StopRequested(int pass) override;
    bool stopped() const { return stopped_; }

  private:
    BatchConsole& console_;
    std::size_t index_;
    bool (*stopRequested_)();
    std::int64_t first_ = 0;  // the first count shown: the whole of both passes
    bool stopped_ = false;
};

}  // namespace tunelark::cli
