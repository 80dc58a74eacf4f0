/*
 * Polls Python's signal handling during a conversion and keeps the exception it raises.
 * StopRequested fetches the exception and reports a stop; RestoreException later hands it back to
 * Python, and the destructor releases one that was never handed back.
 */
#include "interrupt_check.h"

#include "platform/notices.h"

namespace tunelark::python {
namespace {

constexpr std::chrono::milliseconds kLookEvery{20};

bool OnMainThread() {
    PyObject* threading = PyImport_ImportModule("threading");
    if (!threading) {
        PyErr_Clear();
        return false;
    }
    PyObject* current = PyObject_CallMethod(threading, "current_thread", nullptr);
    PyObject* main = PyObject_CallMethod(threading, "main_thread", nullptr);
    // The test of current keeps two failed calls, both null, from counting as equal.
    const bool same = current && current == main;
    Py_XDECREF(current);
    Py_XDECREF(main);
    Py_DECREF(threading);
    PyErr_Clear();
    return same;
}

}  // namespace

InterruptCheck::InterruptCheck()
    : mainThread_(OnMainThread()), nextLook_(std::chrono::steady_clock::now() + kLookEvery) {}

InterruptCheck::~InterruptCheck() {
    if (!type_) return;
    PyGILState_STATE gil = PyGILState_Ensure();
    Py_XDECREF(type_);
    Py_XDECREF(value_);
    Py_XDECREF(traceback_);
    PyGILState_Release(gil);
}

bool InterruptCheck::StopRequested(int pass) {
    (void)pass;
    // After an exception is kept, each call answers true without looking again, so it is not
    // overwritten.
    if (!mainThread_ || type_) return type_ != nullptr;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextLook_) return false;
    nextLook_ = now + kLookEvery;
    PyGILState_STATE gil = PyGILState_Ensure();
    if (PyErr_CheckSignals() != 0) PyErr_Fetch(&type_, &value_, &traceback_);
    PyGILState_Release(gil);
    if (!type_) return false;
    // What the converter says on a Ctrl-C.
    Beep();
    AskOkCancel("Stop the analysis ?");
    return true;
}

bool InterruptCheck::RestoreException() {
    if (!type_) return false;
    // PyErr_Restore takes over the three references; clearing the pointers keeps the destructor
    // from releasing them again.
    PyErr_Restore(type_, value_, traceback_);
    type_ = value_ = traceback_ = nullptr;
    return true;
}

}  // namespace tunelark::python
