// Names as the entries get them. A name is its text: a str subclass
// (numpy.str_, a caller's own subclass) is the plain str of the same
// characters. A tuple is the label of a column of two-level columns: one
// value, never a sequence of values, when it is written into every row of a
// column or compared with a column's values.
#pragma once

#include <pybind11/pybind11.h>

namespace orvane::bridge {

namespace py = pybind11;

// A str subclass as the plain str of the same characters (copied, never
// through its own __str__), also inside a tuple label; anything else is
// returned itself.
py::object plain_name(py::handle value);
// plain_name on each item of a list (a plain list where a name changed) or of
// an exact tuple, and on each key of an exact dict, in a new one where a name
// changed; a single name as plain_name; anything else is returned itself.
py::object plain_names(py::handle value);

// What `frame[key] = label` must be given so that every row of the column
// holds `label`: the label itself, or for a tuple label an object array of
// len(frame) rows each holding the tuple (pandas reads a bare tuple as a
// sequence of values, one per row).
py::object every_row(py::handle frame, py::handle label);
// column == label, row by row, as a boolean Series (a tuple label compared
// as one value: pandas compares a bare tuple item by item, or refuses it).
py::object rows_labelled(py::handle column, py::handle label);

// The labels of a list as a one-dimensional object array, a tuple label as
// one item (numpy reads a list of tuples as rows of a two-dimensional array).
py::object label_array(py::handle labels);

}  // namespace orvane::bridge
