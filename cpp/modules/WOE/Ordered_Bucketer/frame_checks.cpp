// Checks of the frames handed to the binner's members that name what is
// wrong before any work on the feature starts.
#include "binner.hpp"

namespace orvane::woe {

void require_one_column(py::handle frame, py::handle feat) {
  py::object columns = frame.attr("columns");
  if (columns.attr("is_unique").cast<bool>() && columns.attr("nlevels").cast<long>() == 1) return;
  // A label that is not a column at all is left to the caller's own check.
  if (!columns.attr("__contains__")(feat).cast<bool>()) return;
  py::object loc = columns.attr("get_loc")(feat);
  if (PyLong_Check(loc.ptr())) return;
  // get_loc gives a slice or a boolean mask for a label that selects several
  // columns: count them.
  const std::string count = std::to_string(
      py::len(bridge::numpy().attr("arange")(py::len(columns))[loc]));
  const std::string name = bridge::py_repr(feat);
  if (columns.attr("nlevels").cast<long>() == 1) {
    bridge::raise_value_error("Column " + name + " appears " + count +
                              " times among the frame's columns; feature " + name +
                              " must be exactly one column");
  }
  bridge::raise_value_error("Feature " + name + " selects " + count +
                            " of the frame's multi-level columns; a feature must be exactly one "
                            "column");
}

py::object columns_nan_as_missing(py::handle df, std::initializer_list<py::handle> cols) {
  py::object out = py::reinterpret_borrow<py::object>(df);
  py::handle pd = bridge::pandas();
  if (!py::isinstance(df, pd.attr("DataFrame"))) return out;
  py::object columns = df.attr("columns");
  bool copied = false;
  for (py::handle col : cols) {
    if (!columns.attr("__contains__")(col).cast<bool>()) continue;
    py::object series = df[col];
    if (!py::isinstance(series, pd.attr("Series"))) continue;
    py::object fixed = bridge::nan_as_missing(series);
    if (fixed.is(series)) continue;
    if (!copied) {
      out = df.attr("copy")(py::arg("deep") = false);
      copied = true;
    }
    // By position: an item assignment made from native code reads to pandas as
    // a chained assignment and warns.
    out.attr("isetitem")(columns.attr("get_loc")(col), fixed);
  }
  return out;
}

void require_binnable_column(py::handle frame, py::handle feat) {
  py::handle pd = bridge::pandas();
  if (!frame.attr("columns").attr("__contains__")(feat).cast<bool>()) return;
  py::object col = frame[feat];
  if (!py::isinstance(col, pd.attr("Series"))) return;
  // An object column passes when every present value is a number; text is
  // named with its dtype like dates are.
  if (pd.attr("api").attr("types").attr("is_object_dtype")(col.attr("dtype")).cast<bool>() &&
      !bridge::canonical_variable(col).is(col))
    return;
  bridge::require_numeric_variable(col, feat);
}

}  // namespace orvane::woe
