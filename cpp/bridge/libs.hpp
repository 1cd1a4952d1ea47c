// Lazily imported, cached Python modules. A module that only some functions
// need is imported here on their first use, never at load.
#pragma once

#include <pybind11/pybind11.h>

namespace orvane::bridge {

namespace py = pybind11;

// Imports `name` once per extension module and returns a borrowed handle that
// lives until the process ends (never released, so no teardown-order issues).
py::handle lazy_import(const char* name);

inline py::handle pandas() { return lazy_import("pandas"); }
inline py::handle numpy() { return lazy_import("numpy"); }
inline py::handle logging() { return lazy_import("logging"); }
inline py::handle builtins() { return lazy_import("builtins"); }
// matplotlib.pyplot; its first import in the process also moves the exit
// gate's atexit callback after matplotlib's own (lib_threads.hpp).
py::handle pyplot();

}  // namespace orvane::bridge
