// Checks made before any binning, shared by Odds_Kit's transforms and the
// Odds_Keeper fits that call them: a variable of text gets an error naming it,
// before a frame is touched, instead of a failure deep in the binning.
#pragma once

#include "bridge/bridge.hpp"

#include <string>

namespace orvane::odds::checks {

namespace py = pybind11;
namespace br = orvane::bridge;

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
