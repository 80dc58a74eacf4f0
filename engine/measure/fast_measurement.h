// The fast way through one conversion's measuring: the basis tables filled in
// parallel and only for the notes in use, every magnitude measured once by the
// measuring kernel on a pool of threads started for the conversion, kept, and
// handed out window by window so both passes see the same magnitudes in the
// same order as when each is measured on its own. The results are bit for bit
// those of MeasureNote. Used from the analysing thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/measure/worker_pool.h"

namespace tunelark {

struct AnalysisData;

enum class MeasurementMode { Fast, Reference };
// Fast, unless TUNELARK_MEASUREMENT=reference asks for the straightforward
// loops (benchmarks and tests compare the two) or SetMeasurementMode said so.
MeasurementMode CurrentMeasurementMode();
void SetMeasurementMode(MeasurementMode mode);

class FastMeasurement {
  public:
    // For the accepted wave of data and the notes noteMin..noteMax; nullptr
    // when the room for the magnitudes is refused (the caller measures the
    // straightforward way then).
    static std::unique_ptr<FastMeasurement> Create(const AnalysisData& data, int noteMin,
                                                   int noteMax);

    int noteMin() const { return noteMin_; }
    int noteMax() const { return noteMax_; }
    int threads() const { return pool_.threads(); }

    // True when made for this wave, window length, way of measuring (tables
    // or direct) and these notes.
    bool Serves(const AnalysisData& data, int noteMin, int noteMax) const;

    // Fills the rows of the notes in use into tables that hold at least those
    // rows (entry (note - data.tableFirstNote) * windowLength + i), and maps
    // the pages of a sound mapped from its file ahead of the measuring.
    void FillTables(AnalysisData& data);

    // The magnitudes of notes noteMin..noteMax in window `window` (the one that
    // starts at window * windowLength), measuring the next windows first when
    // they are not yet known; nullptr for a window cut short by the end of the
    // sound. Measures with the tables when data.tablesReady, else directly.
    const float* Window(const AnalysisData& data, std::uint64_t window);

    FastMeasurement(const AnalysisData& data, int noteMin, int noteMax, int threads);

  private:
    void MeasureNext(const AnalysisData& data);

    const void* wave_;
    std::uint64_t sampleCount_;
    int windowLength_;
    bool tablesReady_;
    int noteMin_;
    int noteMax_;
    int noteCount_;
    std::uint64_t completeWindows_;
    std::uint64_t measuredWindows_ = 0;
    double secondsPerWindow_;  // on one thread, for the size of a chunk
    std::vector<float> magnitudes_;
    WorkerPool pool_;
};

// One task of a measuring round: windows and notes counted from the round's first.
struct KernelTask {
    std::uint64_t firstWindow = 0;
    std::uint64_t windowCount = 0;
    int firstNote = 0;
    int noteCount = 0;
};

// How a round of windows x notes is cut into tasks for the threads: blocks of
// windows, each one task for all notes up to splitFrom, the blocks after it
// cut into chunks of notes.
struct KernelTasks {
    std::uint64_t windows = 0;
    int notes = 0;
    std::uint64_t windowsPerTask = 1;
    std::uint64_t windowTasks = 1;  // blocks of windows
    std::uint64_t splitFrom = 0;    // the first block cut into chunks of notes
    int notesPerChunk = 1;
    std::size_t count = 0;  // tasks in all
    KernelTask Task(std::size_t index) const;
};

// Tasks for `threads` threads: with the kernel (`kernel`), one lane group of
// windows a task (several on a single thread); else single windows. The notes
// of every block are split when the windows are too few to keep every thread
// busy; else only those of the last blocks, so that the threads, taking the
// tasks in turn, end close together.
KernelTasks PlanKernelTasks(std::uint64_t windows, int notes, int threads, bool kernel);

// Seconds one core needs, at best, for the sums of notes x samples.
double KernelSeconds(int notes, std::uint64_t samples);
// What that is based on: the fused multiply-adds per second the active kernel
// gave on one core of this machine, timed once per process on a small block.
double KernelFmasPerSecond();

}  // namespace tunelark
