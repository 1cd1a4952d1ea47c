// Filling missing values with a caller's marker, as pandas' fillna fills them.
#pragma once

#include <pybind11/pybind11.h>

namespace orvane::bridge {

namespace py = pybind11;

// series.fillna(value). A float column holding a missing value and a marker
// that is no number (text, a Decimal) is cast to objects first: pandas
// upcasts it the same way inside fillna, and warns that it will refuse to.
py::object fill_missing(py::handle series, py::handle value);

}  // namespace orvane::bridge
