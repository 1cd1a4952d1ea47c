// Float and object text exactly as Python writes it, so labels, titles and log
// lines match Python to the character. Uses CPython's own formatting routines.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace orvane::bridge {

namespace py = pybind11;

// repr(float) / str(float): "25.75", "-999999.0", "1e-05", "1e+16", "inf", "nan".
std::string float_repr(double x);
// format(x, ".<precision><code>") for code in 'e', 'f', 'g', '%': e.g. ('g', 8) is ".8g".
std::string float_format(double x, char code, int precision);
// format(obj, spec) through Python, for any object and spec.
std::string py_format(py::handle obj, const std::string& spec);
// str(obj) and repr(obj).
std::string py_str(py::handle obj);
std::string py_repr(py::handle obj);
// A float that holds an integer written without ".0" ("3"), else repr ("3.5").
std::string float_text_trim_int(double x);
// Text left-aligned in a field of `width` characters (Python's f"{s:<width}"):
// counts code points, not bytes.
std::string ljust(const std::string& utf8, std::size_t width);

// series.astype(str) as pandas 2 converts it: an object Series (same index and
// name) of str cells, a missing value as the text of the value itself ("nan",
// "None", "<NA>", "NaT"). pandas 3 converts to its str dtype, which keeps a
// missing value missing instead.
py::object str_series(py::handle series);

}  // namespace orvane::bridge
