// Checks made before any binning, shared by Odds_Kit's transforms and the
// Odds_Keeper fits that call them: mistakes an analyst plausibly makes get an
// error naming the parameter or the variable, before a frame is touched,
// instead of a failure deep in the binning.
#pragma once

#include "bridge/bridge.hpp"

#include <limits>
#include <string>

namespace orvane::odds::checks {

namespace py = pybind11;
namespace br = orvane::bridge;

// The binning reads precision as a C int: a float, text, None or a number out
// of that range is refused by name.
inline void check_precision(py::handle precision) {
  PyObject* p = precision.ptr();
  const bool whole = !PyFloat_Check(p) && !PyUnicode_Check(p) && !PyBytes_Check(p) &&
                     (PyIndex_Check(p) || py::hasattr(precision, "__int__"));
  if (!whole) {
    br::raise_type_error("precision must be a whole number of decimals (int), got " +
                         br::py_repr(precision));
  }
  py::int_ v(py::reinterpret_borrow<py::object>(precision));
  const bool fits = v.attr("__ge__")(std::numeric_limits<int>::min()).cast<bool>() &&
                    v.attr("__le__")(std::numeric_limits<int>::max()).cast<bool>();
  if (!fits) {
    br::raise_value_error("precision must be a number of decimals that fits an int, got " +
                          br::py_repr(precision));
  }
}

// Object and string columns, and categories of text, cannot be binned.
inline bool is_text_column(py::handle series) {
  py::handle types = br::pandas().attr("api").attr("types");
  auto text = [&](py::handle d) {
    return types.attr("is_object_dtype")(d).cast<bool>() ||
           types.attr("is_string_dtype")(d).cast<bool>();
  };
  py::object dtype = series.attr("dtype");
  if (text(dtype)) return true;
  return py::isinstance(dtype, br::pandas().attr("CategoricalDtype")) &&
         text(dtype.attr("categories").attr("dtype"));
}

// The column `var` of a DataFrame `frame` when it has exactly one, else None
// (not a DataFrame, no such column, a repeated label): those cases keep the
// errors the binning gives them.
inline py::object single_column(py::handle frame, py::handle var) {
  py::handle pd = br::pandas();
  if (!py::isinstance(frame, pd.attr("DataFrame"))) return py::none();
  if (!frame.attr("columns").attr("__contains__")(var).cast<bool>()) return py::none();
  py::object col = frame[var];
  return py::isinstance(col, pd.attr("Series")) ? col : py::none();
}

// TypeError naming a variable of text.
inline void check_numeric(py::handle frame, py::handle var) {
  py::object col = single_column(frame, var);
  if (col.is_none() || !is_text_column(col)) return;
  br::raise_type_error("variable " + br::py_repr(var) + " is not numeric (dtype " +
                       br::py_str(col.attr("dtype")) + "): WOE binning needs numbers");
}

}  // namespace orvane::odds::checks
