// tunelark.Settings: the analysis settings with the setup dialog's value
// rules, setup files, copies and pickling.
#pragma once

#include <pybind11/pybind11.h>

#include "engine/settings.h"

namespace tunelark::python {

// The settings the program starts with.
AnalysisSettings StartSettings();

void BindSettings(pybind11::module_& m);

}  // namespace tunelark::python
