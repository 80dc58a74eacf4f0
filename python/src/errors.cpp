/*
 * Makes the module's exception types and raises them with the program's notices. The types sit in
 * one shared record that DefineErrors fills; Errors hands it out for reading, so DefineErrors must
 * run first, or the types in it are still null objects. Raise takes one of them.
 */
#include "errors.h"

#include <pybind11/stl.h>

namespace py = pybind11;

namespace tunelark::python {
namespace {

// The record is never deleted: destroying it at process exit would release Python objects after
// the interpreter is gone.
ErrorTypes& Types() {
    static ErrorTypes* types = new ErrorTypes;  // lives as long as the interpreter
    return *types;
}

py::object NewErrorType(py::module_& m, const char* name, const py::object& base, const char* doc) {
    const std::string qualified = std::string("tunelark.") + name;
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base.ptr(), nullptr);
    if (!type) throw py::error_already_set();
    // The new type comes with a reference that this object takes over; the module attribute adds
    // its own.
    py::object object = py::reinterpret_steal<py::object>(type);
    m.attr(name) = object;
    return object;
}

}  // namespace

const ErrorTypes& Errors() {
    return Types();
}

void DefineErrors(py::module_& m) {
    ErrorTypes& types = Types();
    const py::object exception = py::reinterpret_borrow<py::object>(PyExc_Exception);
    // The base comes first, since the four kinds below derive from it.
    types.base = NewErrorType(m, "Error", exception,
                              "A conversion or a file of Tunelark failed. str() is the program's "
                              "own message; `notices` holds its lines.");
    types.sound = NewErrorType(m, "SoundError", types.base,
                               "The sound cannot be read, or it does not suit the analysis.");
    types.setup = NewErrorType(m, "SetupError", types.base,
                               "The setup file cannot be loaded, or its settings cannot be used "
                               "(at all, or at the rate of this sound).");
    types.write = NewErrorType(m, "WriteError", types.base,
                               "A MIDI file or a setup file cannot be written; an earlier file "
                               "of that name stays as it was.");
    types.conversion =
        NewErrorType(m, "ConversionError", types.base, "The conversion failed for want of memory.");
}

void Raise(const py::object& type, const std::vector<std::string>& notices) {
    std::string text;
    // Joins the lines without a trailing newline: "a" and "b" give "a\nb", no notices an empty
    // text.
    for (const std::string& line : notices)
        text += (text.empty() ? "" : "\n") + line;
    py::object error = type(text);
    error.attr("notices") = py::cast(notices);
    // The error must be set before the throw, because error_already_set picks up the pending
    // Python error.
    PyErr_SetObject(type.ptr(), error.ptr());
    throw py::error_already_set();
}

}  // namespace tunelark::python
