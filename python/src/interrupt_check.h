// The stop check of a conversion run from Python: a Ctrl-C that Python's own
// signal handling turns into an exception (KeyboardInterrupt) stops the
// analysis at its next window, as the converter's Ctrl-C does. Only the main
// thread receives signals, so only a conversion there looks; it takes the
// interpreter lock for the look at most every 20 ms.
#pragma once

#include <Python.h>

#include <chrono>

#include "platform/analysis_host.h"

namespace tunelark::python {

class InterruptCheck : public AnalysisHost {
  public:
    // Call with the interpreter lock held.
    InterruptCheck();
    ~InterruptCheck() override;
    InterruptCheck(const InterruptCheck&) = delete;
    InterruptCheck& operator=(const InterruptCheck&) = delete;

    // Called without the lock, on the converting thread.
    bool StopRequested(int pass) override;

    // With the lock held: raises the kept exception again; false when there is none.
    bool RestoreException();

  private:
    bool mainThread_;
    std::chrono::steady_clock::time_point nextLook_;
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
};

}  // namespace tunelark::python
