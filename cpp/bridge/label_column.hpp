// Per-row text columns (bin ranges, bin labels, group labels) made from
// integer codes and the few distinct labels, in one vectorised step.
//
// pandas decides how a column of text is stored: pandas 2 keeps an object
// column, pandas 3 (and pandas 2 with future.infer_string) turns it into its
// Arrow-backed str dtype, converting one Python string per row. Handing it
// ten million row objects costs most of a binning call on pandas 3. Here
// pandas is asked once, on the labels alone, how it would store them, and the
// column is taken from that small array by the codes: an Arrow take for the
// str dtype, a numpy take of the label objects for an object column. The
// column holds what pandas would have made of the row objects, dtype included.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>

namespace orvane::bridge {

namespace py = pybind11;

// The column pandas would make of [labels[codes[i]] for each row], where a
// negative code stands for `missing` (NaN when not given). An object ndarray
// when pandas keeps such text as objects or the column is short (a few
// hundred rows, which pandas converts itself as it takes them in), else a
// pandas extension array (the str dtype's Arrow array). Either goes into a
// frame or Series as it is and is stored as pandas stores that text.
// A code at or past len(labels) is a ValueError.
py::object label_column(const std::int32_t* codes, std::size_t n, py::handle labels,
                        py::handle missing = py::handle());
py::object label_column(const std::int64_t* codes, std::size_t n, py::handle labels,
                        py::handle missing = py::handle());
// The same for a numpy array of integer codes (any integer dtype).
py::object label_column(py::handle codes, py::handle labels, py::handle missing = py::handle());

}  // namespace orvane::bridge
