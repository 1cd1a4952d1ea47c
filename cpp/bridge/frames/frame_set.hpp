// Setting a DataFrame column from C++ as Python code `frame[key] = value` does.
#pragma once

#include <pybind11/pybind11.h>

namespace orvane::bridge {

namespace py = pybind11;

// frame[key] = value; a text key of a new column on a frame with several column
// levels is padded with "" to the full tuple, as pandas reads it. Inside __setitem__ pandas takes a
// frame whose reference count is that of a call's temporary for a chained assignment and warns
// (ChainedAssignmentError under copy-on-write); a frame held only by C++ code
// has one reference fewer than a Python variable gives it and would look like
// one. Extra references are held for the length of the assignment.
void set_column(py::handle frame, py::handle key, py::handle value);

}  // namespace orvane::bridge
