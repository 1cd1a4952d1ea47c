// The input rules every module applies to what an analyst passes, decided
// here once:
//  - a list of names: text where a list of column names is expected is
//    refused (a str is iterable, so it would be read letter by letter);
//  - a numeric variable: a column binned or scored as numbers must have a
//    numeric dtype (dates, text and categories of text are refused, naming
//    the variable and its dtype);
//  - what is missing: what pandas.isna counts (None, NaN, NaT, pd.NA), and
//    also a NaN value held by a nullable float column (Float32/Float64),
//    which pandas keeps apart from pd.NA: results equal those of the
//    float64 copy of the data;
//  - a 0/1 target: require_numeric_target (args.hpp).
#pragma once

#include <pybind11/pybind11.h>

#include "bridge/frames/missing.hpp"

#include <string>

namespace orvane::bridge {

namespace py = pybind11;

// Where a list of column names is expected: a str (or bytes) raises
//   TypeError "Argument '<name>' has incorrect type (expected list, got str)"
// Anything else (a list, a tuple, an Index, None) is returned as it is; the
// caller keeps its own handling of those.
py::object arg_name_list(const char* name, py::handle obj);

// Whether a Series (or dtype) holds numbers binning can read: numeric and
// boolean dtypes, nullable ones included, and categoricals of numbers.
// Dates, time spans, periods, intervals, text and categories of text do not.
bool is_number_dtype(py::handle series_or_dtype);

// The name a message gives the dtype of a Series (or a dtype): pandas' own
// text, so the message names the dtype the caller sees (a text column is
// "object" on pandas 2 and "str" on pandas 3, "string" when asked for).
std::string dtype_text(py::handle series_or_dtype);

// TypeError "variable '<var>' is not numeric (dtype <dtype>)" (followed by
// ": <need>" when `need` is given) unless is_number_dtype(series).
void require_numeric_variable(py::handle series, py::handle var, const std::string& need = "");

// frame[var] checked as above, when `frame` has exactly one column `var`
// (a missing or repeated column keeps the error its caller gives it).
void require_numeric_column(py::handle frame, py::handle var, const std::string& need = "");

// A 0/1 target's values as numbers, for the classes, sums and means taken of
// it: a Series (an array or a list becomes one) with the missing rule applied,
// and text that reads as numbers ("0", "1", which require_numeric_target
// accepts) converted to those numbers (anything else in it becomes missing),
// so results equal those of the float64 copy. Other columns, categoricals
// included, come back as nan_as_missing gives them.
py::object target_as_numbers(py::handle values);

// A bin count: ValueError "<name> must be a bin count of at least 1, got <n>"
// for an int below 1 (a bool counts as an int, as Python's int does); a list
// of cut points and anything else pass (their own checks come later).
void require_bin_count(const char* name, py::handle value);

}  // namespace orvane::bridge
