// The exceptions of the module, each carrying the program's own message:
// str() is the notices' lines, `notices` the list of them.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace tunelark::python {

struct ErrorTypes {
    pybind11::object base, sound, setup, write, conversion;
};

// The types, once DefineErrors has made them.
const ErrorTypes& Errors();

// tunelark.Error and its kinds, as attributes of the module m.
void DefineErrors(pybind11::module_& m);

// Raises an error of type with the notices.
[[noreturn]] void Raise(const pybind11::object& type, const std::vector<std::string>& notices);

}  // namespace tunelark::python
